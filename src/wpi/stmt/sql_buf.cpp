// The statement's SQL text buffer and the keyword quoting done while the
// application's text is copied into it. The scan never changes a byte inside
// a literal, a quoted identifier or a comment, and it steps over whole
// characters of the statement's code page, so that a trail byte of a
// double-byte character neither ends a word nor ends or escapes a literal.
#include <string.h>

#include "wpi/wire/conn_int.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_mdl.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wv_codepage.h"

namespace
{

constexpr uint32_t kGrowStep = 256;
constexpr uint32_t kGrowLimit = 0xFFFFFF00u;
// The largest capacity: the buffer holds one byte more for the terminator.
constexpr uint64_t kMaxCap = 0xFFFFFFFEu;

enum : uint8_t { kOther = 0, kWord = 1, kQuote = 2, kDquote = 3 };

// An upper-case word of len bytes with its fold (the sum of its bytes as
// signed values, hash_get_fold_ex's) in the table: the fold picks the
// bucket, as when the table was filled.
bool kw_listed(const wpi_kw_table *table, const char *word, uint32_t len, uint32_t fold)
{
    uint32_t h = fold ^ 0x62946A4Fu;
    // Tables have the one bucket count; its constant spares a division.
    uint32_t b = table->n_buckets == WPI_KW_BUCKETS ? h % WPI_KW_BUCKETS : h % table->n_buckets;
    for (const wpi_kw_node *n = __atomic_load_n(&table->buckets[b], __ATOMIC_ACQUIRE); n != nullptr;
         n = n->next) {
        // Words of one sum crowd a bucket: the first byte settles most.
        if (n->word[0] == word[0] && memcmp(n->word, word, len) == 0 && n->word[len] == '\0')
            return true;
    }
    return false;
}

// A byte's part of the fold: its signed value, lower-case letters (C
// locale) as their upper-case forms.
inline uint32_t fold_of(uint8_t c)
{
    if (static_cast<uint8_t>(c - 'a') < 26)
        c = static_cast<uint8_t>(c - 32);
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
}

// kw_listed for a word in any case, compared without a copy.
bool kw_listed_ci(const wpi_kw_table *table, const char *word, uint32_t len, uint32_t fold)
{
    uint32_t h = fold ^ 0x62946A4Fu;
    uint32_t b = table->n_buckets == WPI_KW_BUCKETS ? h % WPI_KW_BUCKETS : h % table->n_buckets;
    for (const wpi_kw_node *n = __atomic_load_n(&table->buckets[b], __ATOMIC_ACQUIRE); n != nullptr;
         n = n->next) {
        if (n->word[len] != '\0')
            continue;
        uint32_t i = 0;
        while (i < len && n->word[i] != '\0' &&
               static_cast<uint8_t>(n->word[i]) ==
                   static_cast<uint8_t>(static_cast<uint8_t>(word[i] - 'a') < 26 ? word[i] - 32
                                                                                 : word[i]))
            ++i;
        if (i == len)
            return true;
    }
    return false;
}

// Upper-cases a word in place (C-locale letters) and returns its fold.
uint32_t upper_fold(char *word, uint32_t len)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < len; ++i) {
        char c = word[i];
        if (c >= 'a' && c <= 'z')
            word[i] = c = static_cast<char>(c - 'a' + 'A');
        sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
    }
    return sum;
}

class Scan
{
  public:
    Scan(wpi_stmt *stmt, const char *sql, uint64_t n, const wpi_kw_table *table)
        : stmt_(stmt), in_(sql), n_(n), table_(table), marks_(wpi_mdl_get_key_mark_array()),
          code_(stmt->local_code), fixed_(code_ >= 0 && code_ <= 12 && pg_mblen_arr[code_] == 1)
    {
    }

    int32_t run()
    {
        uint64_t p = 0;
        while (p < n_) {
            uint8_t cls = marks_[static_cast<uint8_t>(in_[p])];
            if (cls == kWord) {
                // A whole word, copied and folded as it is scanned (room for
                // the rest of the text first); a multibyte character belongs
                // to it with every byte of its own.
                if (!room(n_ - p))
                    return WPI_ERR_OUT_OF_MEMORY;
                char *o = out_buf() + out_ - p;
                uint64_t s = p;
                uint32_t fold = 0;
                while (p < n_) {
                    auto c = static_cast<uint8_t>(in_[p]);
                    if (marks_[c] != kWord)
                        break;
                    uint64_t w = c < 0x80 || fixed_ ? 1 : char_len(p);
                    for (uint64_t e = p + w; p < e; ++p) {
                        o[p] = in_[p];
                        fold += fold_of(static_cast<uint8_t>(in_[p]));
                    }
                }
                uint64_t at = out_;
                out_ += p - s;
                // A word right before a quote is the prefix of a literal
                // (N'..', q'..') or of an identifier, never a keyword; one
                // right after a closing quote is left alone too, since its
                // own quotes would join the two into one identifier.
                bool glued = s > 0 && marks_[static_cast<uint8_t>(in_[s - 1])] >= kQuote;
                if (p < n_ && marks_[static_cast<uint8_t>(in_[p])] != kOther)
                    q_prefix_ = p - s == 1 && (in_[s] | 0x20) == 'q';
                else if (!glued && !end_word(at, p - s, fold))
                    return WPI_ERR_OUT_OF_MEMORY;
                continue;
            }
            uint64_t end;
            if (cls == kQuote) {
                end = q_prefix_ && p + 1 < n_ ? q_literal_end(p) : literal_end(p, '\'', true);
            } else if (cls == kDquote) {
                end = literal_end(p, '"', false);
            } else {
                end = comment_end(p);
                // Plain separators run on to the next word, quote or comment.
                while (end == p + 1 && end < n_ &&
                       marks_[static_cast<uint8_t>(in_[end])] == kOther && !opens_comment(end))
                    end++;
            }
            q_prefix_ = false;
            if (!put(in_ + p, end - p))
                return WPI_ERR_OUT_OF_MEMORY;
            p = end;
        }
        out_buf()[out_] = '\0';
        return WPI_CODE_OK;
    }

  private:
    char *out_buf() const { return stmt_->sql; }

    uint64_t char_len(uint64_t p) const
    {
        if (fixed_ || static_cast<uint8_t>(in_[p]) < 0x80)
            return 1;
        int32_t w = encoding_mblen(code_, in_, static_cast<int64_t>(p), static_cast<int64_t>(n_));
        if (w <= 0)
            return 1;
        // A character cut by the end of the text ends with the text.
        return p + static_cast<uint64_t>(w) > n_ ? n_ - p : static_cast<uint64_t>(w);
    }

    // Room for extra more bytes and the terminator. Growth is by half the capacity (at least the
    // step and what the write needs): steps of a fixed size would copy a long text once per step.
    bool room(uint64_t extra)
    {
        if (out_ + extra < stmt_->sql_cap) [[likely]]
            return true;
        if (stmt_->sql_cap >= kGrowLimit)
            return false;
        uint64_t want =
            stmt_->sql_cap + (stmt_->sql_cap / 2 > kGrowStep ? stmt_->sql_cap / 2 : kGrowStep);
        if (want < out_ + extra + 1)
            want = out_ + extra + 1;
        if (want > kMaxCap)
            want = kMaxCap;
        if (out_ + extra >= want)
            return false;
        return wpi_extend_stmt_sql_buf(stmt_, static_cast<uint32_t>(want), true) == WPI_CODE_OK;
    }

    bool put(const char *bytes, uint64_t len)
    {
        if (!room(len))
            return false;
        memcpy(out_buf() + out_, bytes, len);
        out_ += len;
        return true;
    }

    // Looks the word at output position start up and puts it in double
    // quotes, upper-cased, when it is a listed keyword.
    bool end_word(uint64_t start, uint64_t len, uint32_t fold)
    {
        if (len == 0 || len > WPI_KW_MAX_LEN)
            return true;
        char *w = out_buf() + start;
        if (!kw_listed_ci(table_, w, static_cast<uint32_t>(len), fold))
            return true;
        if (!room(2))
            return false;
        w = out_buf() + start;
        memmove(w + 1, w, len);
        w[0] = '"';
        upper_fold(w + 1, static_cast<uint32_t>(len));
        w[len + 1] = '"';
        out_ += 2;
        return true;
    }

    // Just past the literal that opens at p; the rest of the text when it is
    // not closed. A doubled closing quote continues the literal, and in a
    // string literal a backslash takes the next character with it.
    uint64_t literal_end(uint64_t p, char quote, bool escapes) const
    {
        uint64_t i = p + 1;
        while (i < n_) {
            char c = in_[i];
            if (c == quote) {
                if (i + 1 < n_ && in_[i + 1] == quote) {
                    i += 2;
                    continue;
                }
                return i + 1;
            }
            if (escapes && c == '\\' && i + 1 < n_) {
                i += 1 + char_len(i + 1);
                continue;
            }
            i += char_len(i);
        }
        return n_;
    }

    // A q-quoted literal: q'<open> ... <close>' where brackets pair up and
    // any other delimiter closes itself.
    uint64_t q_literal_end(uint64_t p) const
    {
        char open = in_[p + 1];
        char close = open == '['   ? ']'
                     : open == '{' ? '}'
                     : open == '(' ? ')'
                     : open == '<' ? '>'
                                   : open;
        uint64_t i = p + 2;
        while (i < n_) {
            if (in_[i] == close && i + 1 < n_ && in_[i + 1] == '\'')
                return i + 2;
            i += char_len(i);
        }
        return n_;
    }

    bool opens_comment(uint64_t p) const
    {
        char c = in_[p];
        return p + 1 < n_ && ((c == '-' && in_[p + 1] == '-') ||
                              (c == '/' && (in_[p + 1] == '/' || in_[p + 1] == '*')));
    }

    // p holds a byte that ends words: just past it, or past the comment it
    // opens (to the end of the line, or past "*/").
    uint64_t comment_end(uint64_t p) const
    {
        char c = in_[p];
        if (p + 1 < n_ && ((c == '-' && in_[p + 1] == '-') || (c == '/' && in_[p + 1] == '/'))) {
            const void *nl = memchr(in_ + p + 2, '\n', n_ - p - 2);
            return nl == nullptr ? n_
                                 : static_cast<uint64_t>(static_cast<const char *>(nl) - in_) + 1;
        }
        if (p + 1 < n_ && c == '/' && in_[p + 1] == '*') {
            for (uint64_t i = p + 2; i + 1 < n_; i += 1) {
                if (in_[i] == '*' && in_[i + 1] == '/')
                    return i + 2;
            }
            return n_;
        }
        return p + 1;
    }

    wpi_stmt *stmt_;
    const char *in_;
    uint64_t n_;
    const wpi_kw_table *table_;
    const uint8_t *marks_;
    int32_t code_;
    bool fixed_;
    uint64_t out_ = 0;
    bool q_prefix_ = false; // the word before the quote at hand was "q"
};

} // namespace

int32_t wpi_extend_stmt_sql_buf(wpi_stmt *stmt, uint32_t capacity, bool keep)
{
    auto *buf = static_cast<char *>(
        di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(capacity) + 1, __FILE__, __LINE__));
    if (buf == nullptr)
        return WPI_ERR_OUT_OF_MEMORY;
    if (keep) {
        uint32_t n = stmt->sql_cap < capacity ? stmt->sql_cap : capacity;
        memcpy(buf, stmt->sql, n);
        buf[n] = '\0';
    } else {
        buf[0] = '\0';
    }
    if (stmt->sql != stmt->sql_inline)
        di_free(&wpi_mem_mgmt, stmt->sql);
    stmt->sql = buf;
    stmt->sql_cap = capacity;
    return WPI_CODE_OK;
}

void wpi_stmt_sql_to_inline(wpi_stmt *stmt)
{
    if (stmt->sql != stmt->sql_inline && stmt->sql != nullptr)
        di_free(&wpi_mem_mgmt, stmt->sql);
    stmt->sql = stmt->sql_inline;
    stmt->sql_cap = WPI_STMT_SQL_INLINE;
    stmt->sql_inline[0] = '\0';
}

bool wpi_key_word_get(const wpi_kw_table *table, char *word)
{
    size_t n = strlen(word);
    uint32_t fold = upper_fold(word, static_cast<uint32_t>(n));
    return table != nullptr && n <= WPI_KW_MAX_LEN &&
           kw_listed(table, word, static_cast<uint32_t>(n), fold);
}

int32_t wpi_stmt_cache_sql_kw(wpi_stmt *stmt, const char *sql, uint64_t n,
                              const wpi_kw_table *table)
{
    double wd = static_cast<double>(n) * 1.3;
    if (wd > static_cast<double>(kMaxCap))
        return WPI_ERR_OUT_OF_MEMORY;
    auto w = static_cast<uint32_t>(wd);
    if (stmt->sql_cap < w && wpi_extend_stmt_sql_buf(stmt, w, false) != WPI_CODE_OK)
        return WPI_ERR_OUT_OF_MEMORY;
    if (table == nullptr) {
        memcpy(stmt->sql, sql, n);
        stmt->sql[n] = '\0';
        return WPI_CODE_OK;
    }
    Scan scan(stmt, sql, n, table);
    return scan.run();
}

int32_t wpi_stmt_cache_sql(wpi_stmt *stmt, const char *sql)
{
    const wpi_kw_table *table = wpi_mdl_get_enable_keyword_replace(stmt->con);
    return wpi_stmt_cache_sql_kw(stmt, sql, strlen(sql), table);
}
