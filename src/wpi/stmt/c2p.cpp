// The constants-to-parameters rewrite, the client-side marker count and the
// quote replacement. Words kept in the text are written from their source
// bytes, never re-quoted from the lexer's unescaped text: a rewrite must not
// change what the statement means.
#include "wpi/stmt/c2p.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <charconv>
#include <string>
#include <vector>

#include "wpi/core/wpi_pub.h"
#include "wv/nbin.h"
#include "wv/wpi_err.h"
#include "wv/wpi_mem_track.h"
#include "wv/wv_codepage.h"
#include "wv/xdec.h"
#include "wvclientlex/clex_lex.h"

namespace
{

constexpr uint32_t kMaxVals = 196607;
constexpr uint32_t kMaxValLen = 8188;

// Enlarges a heap buffer to exactly need bytes when it is smaller, keeping its first *cap bytes.
// On failure it returns false and leaves the buffer and cap as they were. Callers ask for more
// than they need right now (2048, 64 or 8194 extra), so appends reallocate rarely.
bool grow(void **buf, uint32_t *cap, uint64_t need)
{
    if (need <= *cap)
        return true;
    // The new capacity must fit a uint32_t with 16 bytes to spare, so a larger request fails
    // instead of wrapping around.
    if (need > UINT32_MAX - 16)
        return false;
    void *p = di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(need), __FILE__, __LINE__);
    if (p == nullptr)
        return false;
    // A null buffer means this is the first allocation, so there is nothing to copy or free.
    if (*buf != nullptr) {
        memcpy(p, *buf, *cap);
        di_free(&wpi_mem_mgmt, *buf);
    }
    *buf = p;
    *cap = static_cast<uint32_t>(need);
    return true;
}

inline uint32_t wlen(const sqlword *w)
{
    return CLEX_WORD_LEN(w);
}
inline uint32_t wtype(const sqlword *w)
{
    return CLEX_WORD_TYPE(w);
}
// The word must have exactly the keyword's length before bytes are compared without regard to
// case, so "SELECTED" does not match "SELECT".
[[gnu::noinline]] bool same_word(const sqlword *w, const char *s, uint32_t n)
{
    return strlen(s) == n && strncasecmp(w->text, s, n) == 0;
}
// Every word is asked about several keywords: its first byte (any case)
// settles most of them inline, without a call.
[[gnu::always_inline]] inline bool is_word(const sqlword *w, const char *s)
{
    // Only CLEX_WORD_OTHER words can be keywords or punctuation; numbers, strings and quote tokens
    // never match.
    if (w == nullptr || wtype(w) != CLEX_WORD_OTHER)
        return false;
    const uint32_t n = wlen(w);
    // Masking the XOR with 0xDF ignores only bit 0x20, the ASCII case bit: 's' (0x73) against 'S'
    // (0x53) gives 0x20, masked to 0. Some non-letter pairs also pass this test, for example '('
    // (0x28) against 0x08, so same_word still decides.
    if (n == 0 || ((static_cast<uint8_t>(w->text[0]) ^ static_cast<uint8_t>(s[0])) & 0xDF) != 0)
        return false;
    return same_word(w, s, n);
}
bool is_number(const sqlword *w)
{
    // Any word whose lexer type lies between CLEX_WORD_INT and CLEX_WORD_DEC counts as a number.
    return w != nullptr && wtype(w) >= CLEX_WORD_INT && wtype(w) <= CLEX_WORD_DEC;
}

// One more marker of the rewritten text, in text order.
bool add_mark(c2p_info *c, uint8_t constant)
{
    if (c->marks_len == c->marks_cap &&
        !grow(reinterpret_cast<void **>(&c->marks), &c->marks_cap, uint64_t{c->marks_cap} + 64))
        return false;
    c->marks[c->marks_len++] = constant;
    return true;
}

// The stack area of the lexer's heap: short statements allocate nothing.
struct LexHeap {
    // The lexer's heap starts in this stack array. The word list is built on that heap, so the
    // list is valid only while the LexHeap lives.
    char area[8192];
    mem_heap *heap;
    // Creating the heap can fail and leave it null; every caller checks heap before lexing.
    LexHeap() : heap(clex_mem_heap_create_fast(nullptr, area, sizeof area)) {}
    ~LexHeap()
    {
        if (heap != nullptr)
            clex_mem_heap_free(nullptr, heap);
    }
};

// Text in the server's code page for a VARCHAR value.
int32_t convert_text(const c2p_info *c, const char *in, uint32_t len, char *out, uint32_t cap,
                     uint32_t *n)
{
    // The local and server code pages go to wpi_need_cnvt as one pair, and the mode it returns
    // picks the converter. With fe set the mode is 0, so the text is copied unconverted.
    const int32_t pages[2] = {c->local_code, c->svr_code};
    const int32_t mode = c->fe ? 0 : wpi_need_cnvt(pages, 1);
    // With mode 0 a text longer than the output room is rejected as truncated, not cut.
    if (mode == 0) {
        if (len > cap)
            return WPI_ERR_STRING_TRUNCATED;
        memcpy(out, in, len);
        *n = len;
        return 70000;
    }
    uint64_t chars = 0;
    int64_t used = 0, made = 0;
    int32_t r;
    // Mode 1 passes the server's code page and mode 2 the local one. Any other nonzero mode uses
    // the third converter, which takes no code page.
    if (mode == 1)
        r = wv_UtfToLocal_ex(in, len, c->svr_code, out, cap, &chars, &used, &made);
    else if (mode == 2)
        r = wv_LocalToUtf_ex(in, len, c->local_code, out, cap, &chars, &used, &made);
    else
        r = wv_GbkToGb18030_ex(in, len, out, cap, &chars, &used, &made);
    // A negative converter result reports an incomplete character. The code returned depends on
    // the direction.
    if (r < 0)
        return mode == 1 ? WPI_ERR_UTF_INCOMPLETE : WPI_ERR_STRING_INCOMPLETE;
    // A full output, or fewer input bytes used than given, would send only part of the value, so
    // both are reported as truncation.
    if (r == WV_CP_OUT_FULL || used < static_cast<int64_t>(len))
        return WPI_ERR_STRING_TRUNCATED;
    *n = static_cast<uint32_t>(made);
    return 70000;
}

// Appends one value in three places: a 13-byte descriptor to desc (byte 0 zero, type at 1, length
// at 5, four zero bytes at 9), a 2-byte length and the bytes to data, and a marker to the SQL
// text. It then records a constant mark. For example, the INT 42 adds 13 descriptor bytes and 2 +
// 4 = 6 data bytes.
int32_t put_value(c2p_info *c, int32_t type, int32_t length, const void *bytes, uint32_t n)
{
    if (c->desc_len + 13 > c->desc_cap &&
        !grow(reinterpret_cast<void **>(&c->desc), &c->desc_cap, uint64_t{c->desc_len} + 2048))
        return WPI_ERR_OUT_OF_MEMORY;
    uint8_t *d = c->desc + c->desc_len;
    d[0] = 0;
    memcpy(d + 1, &type, 4);
    memcpy(d + 5, &length, 4);
    memset(d + 9, 0, 4);
    // The data buffer grows with 8194 bytes to spare, room for about one more maximal text value.
    const uint64_t need = uint64_t{c->data_len} + 2 + n;
    if (need > c->data_cap && !grow(reinterpret_cast<void **>(&c->data), &c->data_cap, need + 8194))
        return WPI_ERR_OUT_OF_MEMORY;
    // The length prefix is two bytes, copied in host byte order.
    const int16_t l = static_cast<int16_t>(n);
    memcpy(c->data + c->data_len, &l, 2);
    if (n > 0)
        memcpy(c->data + c->data_len + 2, bytes, n);
    c->data_len += 2 + n;
    c->desc_len += 13;
    // With fe, the marker written carries blanks on both sides; otherwise it is a bare "?".
    const char *marker = c->fe ? " :<?> " : "?";
    int32_t rc = wpi_c2p_add_word(c, marker, static_cast<uint32_t>(strlen(marker)));
    if (rc < 0)
        return rc;
    if (!add_mark(c, 1))
        return WPI_ERR_OUT_OF_MEMORY;
    // n_vals counts values taken. The main loop stops the rewrite once it passes kMaxVals.
    c->n_vals++;
    return 70000;
}

// Parses the digits into an xdec and applies a sign left pending by a preceding '-'. It then sends
// the serialized record as type 9 with declared length 0. A parse or write failure gives
// WPI_ERR_CONVERT.
int32_t put_dec(c2p_info *c, const char *text, uint32_t len)
{
    xdec x;
    if (xdec_from_char(&x, text, len) != 0)
        return WPI_ERR_CONVERT;
    if (c->minus) {
        xdec t = x;
        xdec_neg(&t, &x);
    }
    // The pending sign is consumed here so it cannot attach to a later number.
    c->minus = 0;
    uint8_t rec[XDEC_REC_MAX_LEN + 2];
    uint16_t n = 0;
    if (xdec_write_to_rec(&x, rec, &n) != 0)
        return WPI_ERR_CONVERT;
    return put_value(c, 9, 0, rec, n);
}

// Converts a string constant to the server's code page, then sends it as type 2.
int32_t put_text(c2p_info *c, const char *text, uint32_t len)
{
    // The whole room a value may take: a conversion can triple a short text
    // (a single-byte Thai character is three bytes of UTF-8).
    char out[kMaxValLen];
    uint32_t n = 0;
    int32_t rc = convert_text(c, text, len, out, sizeof out, &n);
    // Only the positive success code (70000) goes on to put_value; an error code is returned as it
    // is.
    if (rc > 0)
        rc = put_value(c, 2, static_cast<int32_t>(kMaxValLen), out, n);
    return rc;
}

} // namespace

// Zeroes every field, so all buffers start null, then copies the settings. The lexer's code page
// starts equal to the local one. An info that holds buffers goes through wpi_reset_c2p_info, which
// frees them first.
void wpi_init_c2p_info(c2p_info *c, const c2p_settings &s)
{
    memset(c, 0, sizeof *c);
    c->local_code = s.local_code;
    c->svr_code = s.svr_code;
    c->escape = s.escape;
    c->lex_code = s.local_code;
    c->fe = s.fe;
    c->int_as_dec = s.int_as_dec;
    c->rebuild_mode = s.rebuild_mode;
}

void wpi_free_c2p_ptrs(c2p_info *c)
{
    // Frees the five buffers, then nulls the pointers and zeroes the sizes, so calling it again
    // frees nothing twice.
    for (void *p :
         {static_cast<void *>(c->sql), static_cast<void *>(c->data), static_cast<void *>(c->desc),
          static_cast<void *>(c->param_lens), static_cast<void *>(c->marks)})
        if (p != nullptr)
            di_free(&wpi_mem_mgmt, p);
    c->sql = nullptr;
    c->data = c->desc = c->marks = nullptr;
    c->param_lens = nullptr;
    c->sql_cap = c->sql_len = c->data_cap = c->data_len = c->desc_cap = c->desc_len = 0;
    c->marks_cap = c->marks_len = 0;
    c->n_vals = 0;
}

void wpi_reset_c2p_info(c2p_info *c, const c2p_settings &s)
{
    wpi_free_c2p_ptrs(c);
    wpi_init_c2p_info(c, s);
}

// Appends bytes to the rewritten SQL and keeps it NUL-terminated; the +1 is the room for the
// terminator. It grows with 2048 bytes to spare.
int32_t wpi_c2p_add_word(c2p_info *c, const char *text, uint32_t len)
{
    // Only the low 24 bits are kept, so a packed length-and-type word may be passed as the length.
    len &= 0xFFFFFFu;
    if (uint64_t{c->sql_len} + len + 1 > c->sql_cap &&
        !grow(reinterpret_cast<void **>(&c->sql), &c->sql_cap, uint64_t{c->sql_len} + len + 2048))
        return WPI_ERR_OUT_OF_MEMORY;
    memcpy(c->sql + c->sql_len, text, len);
    c->sql_len += len;
    c->sql[c->sql_len] = '\0';
    return 70000;
}

int32_t wpi_c2p_add_val(c2p_info *c, const char *text, uint32_t len_type)
{
    // len_type packs the byte length in its low 24 bits and the lexer's word type in its top 8.
    const uint32_t len = len_type & 0xFFFFFFu, type = len_type >> 24;
    switch (type) {
    case CLEX_WORD_INT: {
        // With int_as_dec, and fe off, integers go to the server as decimals.
        if (c->int_as_dec && !c->fe)
            return put_dec(c, text, len);
        int64_t v = 0;
        auto r = std::from_chars(text, text + len, v);
        if (r.ec != std::errc() || r.ptr != text + len)
            return WPI_ERR_CONVERT;
        if (c->minus)
            v = -v;
        c->minus = 0;
        // A value within 32 bits goes as type 7 in 4 bytes; otherwise it goes as type 8 in 8
        // bytes. For example, "-2147483648" is parsed as 2147483648 and negated to INT32_MIN, so
        // it still fits 4 bytes. "3000000000" needs 8. Digits beyond the int64 range fail in
        // from_chars and give WPI_ERR_CONVERT.
        if (v >= INT32_MIN && v <= INT32_MAX) {
            const int32_t i = static_cast<int32_t>(v);
            return put_value(c, 7, 4, &i, 4);
        }
        return put_value(c, 8, 8, &v, 8);
    }
    case CLEX_WORD_HEX: {
        uint8_t rec[4 + kMaxValLen + 1];
        // The first two characters carry no digits. The remaining len - 2 characters give (len -
        // 1) / 2 bytes, rounding an odd count up: len 5 gives 2. More than kMaxValLen bytes is
        // refused as truncation.
        if (len < 2 || (len - 2 + 1) / 2 > kMaxValLen)
            return WPI_ERR_STRING_TRUNCATED;
        // The converter writes a 4-byte length followed by the bytes into rec; that length is read
        // back and sent as type 18.
        if (nbin_from_char_ex(text, len, rec, 1) != 0)
            return WPI_ERR_CONVERT;
        uint32_t n;
        memcpy(&n, rec, 4);
        return put_value(c, 18, static_cast<int32_t>(kMaxValLen), rec + 4, n);
    }
    case CLEX_WORD_EXP: {
        if (c->int_as_dec && !c->fe)
            return put_dec(c, text, len);
        double d = 0;
        // The whole text must parse as a double; trailing characters fail the conversion.
        auto r = std::from_chars(text, text + len, d);
        if (r.ec != std::errc() || r.ptr != text + len)
            return WPI_ERR_CONVERT;
        if (c->minus)
            d = -d;
        c->minus = 0;
        return put_value(c, 11, 8, &d, 8);
    }
    case CLEX_WORD_DEC: {
        // Without fe, a decimal goes as an xdec record. With fe, it goes as type 2 text, with any
        // pending sign written in front.
        if (!c->fe)
            return put_dec(c, text, len);
        char t[128];
        uint32_t n = 0;
        if (c->minus)
            t[n++] = '-';
        c->minus = 0;
        // The signed text must fit 128 bytes: a minus sign and 128 digits make 129 and are refused
        // as truncated.
        if (n + len > sizeof t)
            return WPI_ERR_STRING_TRUNCATED;
        memcpy(t + n, text, len);
        return put_value(c, 2, static_cast<int32_t>(kMaxValLen), t, n + len);
    }
    case CLEX_WORD_STRING:
        return put_text(c, text, len);
    // Any other word type is not a value, for example a quote token or a keyword.
    default:
        return WPI_ERR_CONVERT;
    }
}

// Returns 1 only for a CLEX_WORD_OTHER word whose bytes exactly equal one of the seven comparison
// operators, else 0.
int32_t wpi_opt_node_is_op(const char *text, uint32_t len_type)
{
    const uint32_t len = len_type & 0xFFFFFFu;
    if ((len_type >> 24) != CLEX_WORD_OTHER)
        return 0;
    for (const char *op : {"<", "=", ">", "<=", ">=", "<>", "!="})
        if (strlen(op) == len && memcmp(op, text, len) == 0)
            return 1;
    return 0;
}

namespace
{

// A constant followed by a comparison operator and another number: the
// number it is compared with, else null.
const sqlword *compared_with(const sqlword *w)
{
    // Comments between the constant, the operator and the other number are skipped. For "1 = 1"
    // this returns the second 1, and the caller copies the whole comparison as text.
    const sqlword *op = clex_get_next_noncomment_node(w);
    if (op == nullptr || !wpi_opt_node_is_op(op->text, op->len_type))
        return nullptr;
    const sqlword *other = clex_get_next_noncomment_node(op);
    return is_number(other) ? other : nullptr;
}

// Tells whether the word is one of the five keywords that may open a date/time literal.
bool is_dt_keyword(const sqlword *w)
{
    for (const char *k : {"DATETIME", "TIMESTAMP", "DATE", "TIME", "INTERVAL"})
        if (is_word(w, k))
            return true;
    return false;
}

// The date/time literal starting at w: its last word, or null when none is
// recognised. A complete literal also ends at the end of the text.
const sqlword *dt_literal(const sqlword *w)
{
    // Walks the words after the keyword as a state machine; state 12 means complete. For INTERVAL
    // '1' DAY TO SECOND(3): there is no sign, so state 1 re-reads the quote; then quote, string,
    // quote lead to 5; DAY to 6; TO loops back to 5; SECOND, "(" and 3 reach 8. The ")" falls to
    // 11 and then 12. The next word, or the end, returns that ")".
    int state = is_word(w, "INTERVAL") ? 1 : 2;
    bool to_seen = false;
    const sqlword *last = w;
    for (const sqlword *n = clex_get_next_noncomment_node(w);;
         n = clex_get_next_noncomment_node(n)) {
        // At the end of the text, only a complete literal is returned.
        if (n == nullptr)
            return state == 12 ? last : nullptr;
    // An optional element that is absent moves the state on, and the same word is examined again
    // under the new state.
    again:
        switch (state) {
        case 1:
            if (is_word(n, "-") || is_word(n, "+")) {
                state = 2;
                break;
            }
            state = 2;
            goto again;
        case 2:
            // The literal's opening quote must be a single apostrophe token.
            if (wtype(n) != CLEX_WORD_QUOTE || wlen(n) != 1 || n->text[0] != '\'')
                return nullptr;
            state = 3;
            break;
        case 3:
            if (wtype(n) != CLEX_WORD_STRING)
                return nullptr;
            state = 4;
            break;
        case 4:
            if (wtype(n) != CLEX_WORD_QUOTE)
                return nullptr;
            // Keywords other than INTERVAL are complete once the closing quote is read.
            state = is_word(w, "INTERVAL") ? 5 : 12;
            break;
        case 5:
            if (!(is_word(n, "YEAR") || is_word(n, "MONTH") || is_word(n, "DAY") ||
                  is_word(n, "HOUR") || is_word(n, "MINUTE") || is_word(n, "SECOND")))
                return nullptr;
            state = 6;
            break;
        case 6:
            if (is_word(n, "(")) {
                state = 7;
                break;
            }
            state = 12;
            goto again;
        case 7:
            if (wtype(n) == CLEX_WORD_INT)
                state = 8;
            else if (is_word(n, "*"))
                state = 9;
            else
                return nullptr;
            break;
        case 8:
            // CHAR or BYTE after the precision leads straight to the closing parenthesis.
            if (is_word(n, "CHAR") || is_word(n, "BYTE")) {
                state = 11;
                break;
            }
            state = is_word(n, ",") ? 9 : 11;
            goto again;
        case 9:
            if (!is_word(n, ","))
                return nullptr;
            state = 10;
            break;
        case 10:
            if (wtype(n) != CLEX_WORD_INT)
                return nullptr;
            state = 11;
            break;
        case 11:
            if (!is_word(n, ")"))
                return nullptr;
            state = 12;
            break;
        case 12:
            // Only one TO is accepted; it brings a second field name.
            if (is_word(n, "TO") && !to_seen) {
                to_seen = true;
                state = 5;
                break;
            }
            // Any other word ends the literal before it, so that word stays for the main loop.
            return last;
        }
        // last moves only onto words a state consumed.
        last = n;
    }
}

// A parameter marker of the text itself: "?", or ":" before a name (an
// identifier, a number or a double-quoted name), as the count of markers
// takes them.
bool is_own_marker(const sqlword *w)
{
    // Counts the same shapes as wpi_count_params does, so the marks list agrees with the parameter
    // count.
    if (is_word(w, "?"))
        return true;
    if (!is_word(w, ":"))
        return false;
    const sqlword *n = clex_get_next_noncomment_node(w);
    if (n == nullptr || is_word(n, "?") || is_word(n, ":"))
        return false;
    const uint32_t t = wtype(n);
    return t == CLEX_WORD_OTHER || t == CLEX_WORD_INT ||
           (t == CLEX_WORD_QUOTE && n->text[0] == '"');
}

// A word's source bytes.
void src_of(const sqlword *w, const char *sql, const char **p, uint32_t *n)
{
    uint32_t off, len;
    // Source offset and length of the word in the original text, so words are copied with their
    // exact bytes.
    clex_word_src(w, &off, &len);
    *p = sql + off;
    *n = len;
}

} // namespace

// Rewrites constants in sql into parameter markers, filling sql, desc, data and marks in c. It
// returns kC2pFailed on any error, kC2pNotRewritten when nothing applies or a statement does not
// open with a known verb, and kC2pDone otherwise.
uint16_t wpi_gen_c2p_sql(c2p_info *c, const char *sql)
{
    c->kind = 0;
    c->minus = 0;
    c->explain = 0;
    LexHeap lh;
    if (lh.heap == nullptr)
        return kC2pFailed;
    sqlword_lst *lst = nullptr;
    uint32_t n_const = 0;
    // n_const is the lexer's count of constants; without any, there is nothing to rewrite.
    if (!clex_get_word_lst_low(nullptr, lh.heap, sql, c->escape, c->lex_code, 0, 0, &lst, &n_const))
        return kC2pFailed;
    if (n_const == 0)
        return kC2pNotRewritten;
    // Markers already in the text would take the values meant for ours.
    if (!c->fe) {
        // Without fe, any "?" or ":" followed by a name-like word stops the rewrite before
        // anything is written.
        for (const sqlword *w = lst->first; w != nullptr; w = w->next) {
            if (is_word(w, "?"))
                return kC2pNotRewritten;
            if (is_word(w, ":") && w->next != nullptr &&
                (wtype(w->next) == CLEX_WORD_OTHER || wtype(w->next) == CLEX_WORD_INT ||
                 wtype(w->next) == CLEX_WORD_QUOTE))
                return kC2pNotRewritten;
        }
    }
    const uint64_t len = strlen(sql);
    // Starting capacities: the text plus 1024 bytes plus 6 per constant, 13 descriptor bytes per
    // constant and 300 data bytes per constant. The 6 bytes match the " :<?> " marker. grow only
    // enlarges, so larger buffers from before are kept.
    if (!grow(reinterpret_cast<void **>(&c->sql), &c->sql_cap, len + 1024 + 6ull * n_const) ||
        !grow(reinterpret_cast<void **>(&c->desc), &c->desc_cap, 13ull * n_const) ||
        !grow(reinterpret_cast<void **>(&c->data), &c->data_cap, 300ull * n_const))
        return kC2pFailed;
    c->sql_len = 0;
    c->sql[0] = '\0';
    uint16_t result = kC2pDone;
    // limit is set after LIMIT and order tracks ORDER/GROUP BY (1 after the first word, 2 after
    // BY). In both cases numbers stay as text until the next ";".
    bool limit = false;
    int order = 0;
    bool blank_due = false; // mode 0: one blank for a run of white space
    // Copies the source bytes from the start of from to the end of to, with whatever lies between
    // them, comments included. So "ROWNUM < 10" keeps its original spacing.
    auto copy = [&](const sqlword *from, const sqlword *to) {
        const char *p;
        uint32_t n;
        src_of(from, sql, &p, &n);
        const char *e;
        uint32_t m;
        src_of(to, sql, &e, &m);
        return wpi_c2p_add_word(c, p, static_cast<uint32_t>(e + m - p)) > 0;
    };
    auto value = [&](const char *text, uint32_t len_type) {
        return wpi_c2p_add_val(c, text, len_type) > 0;
    };
    for (const sqlword *w = lst->first; w != nullptr; w = w->next) {
        const uint32_t t = wtype(w);
        if (t == CLEX_WORD_COMMENT) {
            // Mode -1 keeps comments; mode 0 replaces them by one blank, and only after text has
            // been written; other modes drop them.
            if (c->rebuild_mode == -1) {
                if (!copy(w, w))
                    return kC2pFailed;
            } else if (c->rebuild_mode == 0) {
                blank_due = c->sql_len > 0;
            }
            continue;
        }
        if (blank_due) {
            if (wpi_c2p_add_word(c, " ", 1) < 0)
                return kC2pFailed;
            blank_due = false;
        }
        const sqlword *end = w; // the last word this step consumed
        if (t == CLEX_WORD_OTHER) {
            // kind 0 means the start of a statement (also after ";"), and 5 means after EXPLAIN.
            // In both cases the word is read as a verb.
            if (c->kind == 0 || c->kind == 5) {
                static const char *kinds[] = {"INSERT", "UPDATE",  "SELECT",
                                              "DELETE", "EXPLAIN", "CALL"};
                int k = 0;
                for (int i = 0; i < 6 && k == 0; ++i)
                    if (is_word(w, kinds[i]))
                        k = i + 1;
                // A statement opening with any other word makes the result kC2pNotRewritten, and
                // kind stays 0, so later words are tried as verbs.
                if (k == 0) {
                    if (result == kC2pDone)
                        result = kC2pNotRewritten;
                    continue;
                }
                // kind is the verb's position plus one: INSERT 1, UPDATE 2, SELECT 3, DELETE 4,
                // EXPLAIN 5, CALL 6.
                c->kind = static_cast<int16_t>(k);
                if (k == 5)
                    c->explain = 1;
                if (!copy(w, w))
                    return kC2pFailed;
            } else if (is_dt_keyword(w) && !limit && order != 2 && dt_literal(w) != nullptr) {
                // One VARCHAR value: the literal's words joined with single
                // blanks, each from its source bytes.
                end = dt_literal(w);
                std::string joined;
                for (const sqlword *n = w;; n = clex_get_next_noncomment_node(n)) {
                    const char *p;
                    uint32_t m;
                    src_of(n, sql, &p, &m);
                    if (!joined.empty())
                        joined.push_back(' ');
                    joined.append(p, m);
                    if (n == end)
                        break;
                }
                // A joined literal longer than CLEX_WORD_MAX_LEN fails the rewrite. Otherwise it
                // is sent as one string value.
                if (joined.size() > CLEX_WORD_MAX_LEN ||
                    !value(joined.data(), static_cast<uint32_t>(joined.size()) |
                                              (uint32_t{CLEX_WORD_STRING} << 24)))
                    return kC2pFailed;
            } else if (is_word(w, "LIMIT")) {
                limit = true;
                if (!copy(w, w))
                    return kC2pFailed;
            } else if (is_word(w, "ROWNUM") && compared_with(w) != nullptr) {
                // The whole comparison stays text, for example "ROWNUM <= 100".
                end = compared_with(w);
                if (!copy(w, end))
                    return kC2pFailed;
            } else if (is_word(w, ";")) {
                // ";" resets the per-statement state, so the next statement's verb is read and its
                // constants are rewritten again.
                c->kind = 0;
                limit = false;
                order = 0;
                if (!copy(w, w))
                    return kC2pFailed;
            } else if (is_word(w, "-") && !limit && order == 0) {
                // A '-' after an operator, "(", ",", or "where" (in any case) and before a number
                // becomes that number's sign. It is not written. For example, "a = -5" sends -5 as
                // one value. Elsewhere it is copied as subtraction.
                const sqlword *prev = clex_get_prev_noncomment_node(w);
                const sqlword *next = clex_get_next_noncomment_node(w);
                bool after = false;
                for (const char *s : {"<", "=", ">", "(", ",", "<=", "<>", ">=", "!=", "where"})
                    after = after || is_word(prev, s);
                if (after && next != nullptr &&
                    (wtype(next) == CLEX_WORD_INT || wtype(next) == CLEX_WORD_EXP ||
                     wtype(next) == CLEX_WORD_DEC)) {
                    c->minus = 1;
                } else if (!copy(w, w)) {
                    return kC2pFailed;
                }
            } else {
                // A marker the text had keeps its place among ours: the
                // server numbers them all in text order.
                if (is_own_marker(w) && !add_mark(c, 0))
                    return kC2pFailed;
                // ORDER or GROUP moves to 1; then BY moves to 2, and any other word returns to 0.
                if (order == 0 && (is_word(w, "ORDER") || is_word(w, "GROUP")))
                    order = 1;
                else if (order == 1)
                    order = is_word(w, "BY") ? 2 : 0;
                if (!copy(w, w))
                    return kC2pFailed;
            }
        } else if (t >= CLEX_WORD_INT && t <= CLEX_WORD_DEC) {
            const sqlword *other = compared_with(w);
            // Numbers after LIMIT or ORDER BY/GROUP BY are copied unchanged.
            if (limit || order == 2) {
                if (!copy(w, w))
                    return kC2pFailed;
            } else if (other != nullptr) {
                // A sign that was held back is written again, because the comparison stays text.
                if (c->minus) {
                    if (wpi_c2p_add_word(c, "-", 1) < 0)
                        return kC2pFailed;
                    c->minus = 0;
                }
                end = other;
                if (!copy(w, end))
                    return kC2pFailed;
            } else if (!value(w->text, w->len_type)) {
                return kC2pFailed;
            }
        } else if (t == CLEX_WORD_QUOTE) {
            // A quote token is followed by its body and its closing quote. The main loop then
            // resumes after the closing quote.
            const sqlword *body = w->next, *close = body != nullptr ? body->next : nullptr;
            if (body == nullptr || close == nullptr)
                return kC2pFailed;
            end = close;
            // A body of type CLEX_WORD_OTHER keeps its quotes and text; any other body becomes a
            // value, unless LIMIT or ORDER BY applies.
            if (wtype(body) != CLEX_WORD_OTHER && !limit && order != 2) {
                if (!value(body->text, body->len_type))
                    return kC2pFailed;
            } else if (!copy(w, close)) {
                return kC2pFailed;
            }
        } else {
            // Any other word type fails the rewrite.
            return kC2pFailed;
        }
        // The loop advances past the last word this step consumed.
        w = end;
        if (c->n_vals > kMaxVals)
            return kC2pFailed;
        // Mode 1 writes a blank after each step, except while a minus sign waits for its number.
        if (c->rebuild_mode == 1 && !c->minus && wpi_c2p_add_word(c, " ", 1) < 0)
            return kC2pFailed;
    }
    return result;
}

// Writes text as a single-quoted SQL literal and returns its byte count. Apostrophes are doubled,
// and so are backslashes when escape is set. For example, it's becomes 'it''s', 7 bytes. out needs
// room for 2 * len + 2 bytes.
uint32_t wpi_sql_literal(const char *text, uint32_t len, uint8_t escape, int32_t code_page,
                         char *out)
{
    uint32_t o = 0;
    out[o++] = '\'';
    for (uint32_t i = 0; i < len;) {
        const uint8_t ch = static_cast<uint8_t>(text[i]);
        uint32_t l = 1;
        if (code_page != 0 && ch >= 0x80) {
            int32_t m = encoding_mblen(code_page, text, i, len);
            // A multibyte character is copied whole, so a trailing byte equal to an apostrophe is
            // not doubled. A non-positive length counts as one byte, and a length past the end is
            // clamped to the bytes left.
            l = m <= 0 ? 1 : (i + static_cast<uint32_t>(m) > len ? len - i : uint32_t(m));
        }
        if (l == 1 && (ch == '\'' || (escape && ch == '\\')))
            out[o++] = static_cast<char>(ch);
        memcpy(out + o, text + i, l);
        o += l;
        i += l;
    }
    out[o++] = '\'';
    return o;
}

// Replaces each double-quoted token with a single-quoted literal and copies every other word from
// its source. *out is allocated from wpi_mem_mgmt and belongs to the caller; it is null on any
// error.
int32_t wpi_quote_replace_text(const char *sql, uint8_t escape, int32_t code_page, char **out)
{
    *out = nullptr;
    LexHeap lh;
    if (lh.heap == nullptr)
        return WPI_ERR_OUT_OF_MEMORY;
    sqlword_lst *lst = nullptr;
    uint32_t n_const = 0;
    if (!clex_get_word_lst_without_escape_mark(nullptr, lh.heap, sql, 1, escape, code_page, &lst,
                                               &n_const))
        return WPI_ERR_LEXICAL;
    // Words go out as their source bytes, a double-quoted token as a literal
    // of at most twice its text and two quotes: twice the text bounds both
    // (a literal's words can be shorter than their source).
    const uint64_t cap = 2ull * strlen(sql) + 3;
    char *buf = static_cast<char *>(
        di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(cap), __FILE__, __LINE__));
    if (buf == nullptr)
        return WPI_ERR_OUT_OF_MEMORY;
    uint64_t o = 0;
    for (const sqlword *w = lst->first; w != nullptr; w = w->next) {
        const char *p;
        uint32_t n;
        src_of(w, sql, &p, &n);
        // A double-quoted token becomes a literal through the writer; every
        // other word, string literals included, is written from its source.
        if (wtype(w) == CLEX_WORD_QUOTE && p[0] == '"' && w->next != nullptr &&
            w->next->next != nullptr) {
            // The literal is written from the lexer's body text, and the closing quote is skipped.
            o += wpi_sql_literal(w->next->text, wlen(w->next), escape, code_page, buf + o);
            w = w->next->next;
            continue;
        }
        memcpy(buf + o, p, n);
        o += n;
    }
    // A terminating NUL is added; *out is set only after the whole text is written.
    buf[o] = '\0';
    *out = buf;
    return 0;
}

// Counts parameter markers: each "?" and each ":" followed by a name. Comments are skipped, and
// quoted strings are skipped with their bodies. kind comes from the first word. name, when given,
// receives each named marker's 1-based number and bytes.
int32_t wpi_count_params(const char *sql, uint8_t escape, int32_t code_page, uint32_t *count,
                         int32_t *kind, c2p_name_fn name, void *arg)
{
    *count = 0;
    *kind = 0;
    LexHeap lh;
    if (lh.heap == nullptr)
        return WPI_ERR_OUT_OF_MEMORY;
    sqlword_lst *lst = nullptr;
    uint32_t n_const = 0;
    // The rewrite's options: a quote after a backslash must not hide markers.
    if (!clex_get_word_lst_low(nullptr, lh.heap, sql, escape, code_page, 0, 0, &lst, &n_const))
        return WPI_ERR_LEXICAL;
    const sqlword *first = clex_get_first_noncomment_node(lst);
    bool block = false;
    if (first != nullptr) {
        *kind = is_word(first, "SELECT")   ? 1
                : is_word(first, "INSERT") ? 2
                : is_word(first, "DELETE") ? 3
                : is_word(first, "UPDATE") ? 4
                : is_word(first, "CALL")   ? 28
                                           : 0;
        // A text opening with begin or declare is a block, in which repeated names are counted
        // only once.
        block = is_word(first, "begin") || is_word(first, "declare");
    }
    // Names seen inside a block, by their bytes.
    std::vector<std::string> names;
    bool after_colon = false;
    for (const sqlword *w = first; w != nullptr; w = clex_get_next_noncomment_node(w)) {
        const uint32_t t = wtype(w);
        if (after_colon) {
            after_colon = false;
            const char *nm;
            uint32_t nl;
            // "::" or ":?" is a lexical error, as is ":" followed by anything but an identifier, a
            // number or a double-quoted name.
            if (is_word(w, "?") || is_word(w, ":"))
                return WPI_ERR_LEXICAL;
            if (t == CLEX_WORD_OTHER || t == CLEX_WORD_INT) {
                nm = w->text;
                nl = wlen(w);
            } else if (t == CLEX_WORD_QUOTE) {
                // A quoted name must be double-quoted and non-empty; w then moves past its closing
                // quote.
                if (w->text[0] != '"' || w->next == nullptr || w->next->next == nullptr ||
                    wlen(w->next) == 0)
                    return WPI_ERR_LEXICAL;
                nm = w->next->text;
                nl = wlen(w->next);
                w = w->next->next;
            } else {
                return WPI_ERR_LEXICAL;
            }
            // Names longer than 128 bytes are rejected.
            if (nl > 128)
                return WPI_ERR_INVALID_PARAMETER;
            // Inside a block, :x and a later :X count as one parameter, and the callback sees only
            // the first.
            if (block) {
                bool seen = false;
                for (const std::string &s : names)
                    seen = seen || (s.size() == nl && strncasecmp(s.data(), nm, nl) == 0);
                if (seen)
                    continue;
                names.emplace_back(nm, nl);
            }
            // The count is capped at 65534; one more marker gives WPI_ERR_DESC_INDEX.
            if (*count >= 65534)
                return WPI_ERR_DESC_INDEX;
            ++*count;
            if (name != nullptr)
                name(arg, *count, nm, nl);
            continue;
        }
        if (is_word(w, "?")) {
            if (*count >= 65534)
                return WPI_ERR_DESC_INDEX;
            ++*count;
        } else if (is_word(w, ":")) {
            after_colon = true;
        } else if (t == CLEX_WORD_QUOTE && w->next != nullptr && w->next->next != nullptr) {
            w = w->next->next;
        }
    }
    return 70000;
}
