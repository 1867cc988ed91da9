// Interval text: type names, the three writers and the readers of complete
// INTERVAL literals and of bare field text.
//
// Readers take the caller's NUL-terminated text and walk it through the
// bounds-checked byte reader. Numbers saturate at INT32_MAX as soon as they
// leave the range, so every too-large field fails its maximum test instead
// of wrapping to a small value.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "base/codec.h"
#include "wv/mem_heap.h"
#include "wv/wverr.h"
#include "wv/wvtime_ivl.h"
#include "wvtime_ivl_internal.h"

namespace
{

// A cursor over text whose moves go through the byte reader.
class Scan
{
  public:
    // p_ keeps the start of the text so peek can index it directly, while r_ holds the position
    // and the bounds that every move is checked against.
    Scan(const char *text, size_t len) : p_(text), r_(text, len) {}
    int peek(size_t k = 0) const
    {
        // Bytes come back as 0-255 and any offset at or past the remaining length gives -1, which
        // the readers treat as the end of the text; a NUL never appears inside, since callers size
        // the scan with strlen.
        return k < r_.left() ? static_cast<uint8_t>(p_[r_.pos() + k]) : -1;
    }
    // The count is clamped to what is left, so asking to skip past the end only moves the cursor
    // to the end.
    void skip(size_t n = 1) { r_.bytes(n < r_.left() ? n : r_.left()); }
    size_t pos() const { return r_.pos(); }
    bool end() const { return r_.at_end(); }
    // Only the plain space counts; tabs and other blanks are left for the caller to reject.
    void skip_spaces()
    {
        while (peek() == ' ')
            skip();
    }

  private:
    const char *p_;
    wv::ByteReader r_;
};

bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

// Size of every type-name buffer; interval_ntype_to_name bounds its snprintf by it, so callers
// must pass at least this many bytes.
constexpr int32_t kNameBuf = 48;

// Appends printf output to a bounded scratch text.
struct Out {
    char s[256];
    size_t n = 0;
    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list ap;
        va_start(ap, fmt);
        // vsnprintf writes at most the free space and returns the untruncated length, so on
        // truncation n is clamped to sizeof s - 1, the terminating NUL, and later adds only
        // rewrite that NUL.
        const int k = vsnprintf(s + n, sizeof s - n, fmt, ap);
        va_end(ap);
        if (k > 0)
            n = n + static_cast<size_t>(k) < sizeof s ? n + static_cast<size_t>(k) : sizeof s - 1;
    }
};

// The text goes out only when it is no longer than the longest text of a
// value within its precision; writers take no capacity.
int32_t emit(const Out &o, char *buf)
{
    // On a text that is too long the buffer gets an empty string and 0 is returned; otherwise n +
    // 1 bytes, the NUL included, are copied and 1 is returned, so buf must hold INTERVAL_TEXT_MAX
    // + 1 bytes.
    if (o.n > INTERVAL_TEXT_MAX) {
        buf[0] = '\0';
        return 0;
    }
    memcpy(buf, o.s, o.n + 1);
    return 1;
}

void add_fraction(Out &o, int64_t fraction, int32_t word)
{
    // The word's fractional precision is capped at six digits, the microsecond resolution of the
    // stored fraction.
    int32_t s = INTERVAL_FRAC(word);
    if (s > 6)
        s = 6;
    if (s == 0)
        return;
    char digits[32];
    // The fraction is written as six zero-padded digits and only the first s are kept, so it is
    // truncated, not rounded: 120000 with s = 2 gives ".12", and 5 with s = 3 gives ".000".
    // Callers pass the magnitude, never a negative value.
    snprintf(digits, sizeof digits, "%06lld", static_cast<long long>(fraction));
    o.add(".%.*s", s, digits);
}

void add_name_tail(Out &o, int32_t word)
{
    char name[kNameBuf];
    // The name always starts with "INTERVAL " (nine characters), so skipping them leaves the
    // qualifier, such as "YEAR(2) TO MONTH"; an unknown kind returns 0 and adds nothing.
    if (interval_ntype_to_name(word, name) > 9)
        o.add("%s", name + 9);
}

// inner: sign inside the quotes (the second literal form).
int32_t ym_text(const interval_ym *v, char *buf, int32_t word, bool inner)
{
    // A word of 0 means the value's own type decides the kind and precisions.
    const int32_t w = word != 0 ? word : v->type;
    int64_t y = v->years, m = v->months;
    // Either field being negative makes the whole value negative, and both are negated so the text
    // carries magnitudes and one sign. Example: years -1, months -6 as YEAR TO MONTH gives
    // "INTERVAL -'1-6' YEAR(2) TO MONTH", or "INTERVAL '-1-6' ..." with inner.
    const bool neg = y < 0 || m < 0;
    if (neg) {
        y = -y;
        m = -m;
    }
    Out o;
    o.add("INTERVAL ");
    const char *in = inner && neg ? "-" : "";
    if (neg && !inner)
        o.add("-");
    switch (INTERVAL_KIND(w)) {
    case INTERVAL_YEAR:
        o.add("'%s%lld' ", in, static_cast<long long>(y));
        break;
    case INTERVAL_YEAR_TO_MONTH:
        o.add("'%s%lld-%lld' ", in, static_cast<long long>(y), static_cast<long long>(m));
        break;
    case INTERVAL_MONTH:
        o.add("'%s%lld' ", in, static_cast<long long>(m));
        break;
    // A kind outside the three year-month kinds still emits the prefix written so far, "INTERVAL "
    // and any sign, with no value or qualifier.
    default:
        return emit(o, buf);
    }
    add_name_tail(o, w);
    return emit(o, buf);
}

bool dt_negative(const interval_dt *v)
{
    // Any negative field marks the value as negative; the writers rely on all nonzero fields
    // sharing one sign.
    return v->days < 0 || v->hours < 0 || v->minutes < 0 || v->seconds < 0 || v->fraction < 0;
}

// The value fields of a day-time kind; false for a kind outside 3-12.
bool dt_fields(Out &o, int32_t kind, const int64_t f[5], const char *in, int32_t width)
{
    const long long d = f[0], h = f[1], m = f[2], s = f[3];
    // A null in selects the bare form: no opening quote, and the fields after the first are padded
    // to two digits. The quoted form prints them unpadded, and the caller adds the closing quote
    // after any fraction.
    const bool bare = in == nullptr;
    const char *q = bare ? "" : "'";
    if (bare)
        in = "";
    // width zero-pads the leading field only; 0 means no padding. Example DAY TO SECOND with 1, 2,
    // 3, 4: quoted gives "'1 2:3:4", bare with width 2 gives "01 02:03:04".
    switch (kind) {
    case INTERVAL_DAY:
        o.add("%s%s%0*lld", q, in, width, d);
        break;
    case INTERVAL_HOUR:
        o.add("%s%s%0*lld", q, in, width, h);
        break;
    case INTERVAL_MINUTE:
        o.add("%s%s%0*lld", q, in, width, m);
        break;
    case INTERVAL_SECOND:
        o.add("%s%s%0*lld", q, in, width, s);
        break;
    case INTERVAL_DAY_TO_HOUR:
        o.add(bare ? "%s%s%0*lld %02lld" : "%s%s%0*lld %lld", q, in, width, d, h);
        break;
    case INTERVAL_DAY_TO_MINUTE:
        o.add(bare ? "%s%s%0*lld %02lld:%02lld" : "%s%s%0*lld %lld:%lld", q, in, width, d, h, m);
        break;
    case INTERVAL_DAY_TO_SECOND:
        o.add(bare ? "%s%s%0*lld %02lld:%02lld:%02lld" : "%s%s%0*lld %lld:%lld:%lld", q, in, width,
              d, h, m, s);
        break;
    case INTERVAL_HOUR_TO_MINUTE:
        o.add(bare ? "%s%s%0*lld:%02lld" : "%s%s%0*lld:%lld", q, in, width, h, m);
        break;
    case INTERVAL_HOUR_TO_SECOND:
        o.add(bare ? "%s%s%0*lld:%02lld:%02lld" : "%s%s%0*lld:%lld:%lld", q, in, width, h, m, s);
        break;
    case INTERVAL_MINUTE_TO_SECOND:
        o.add(bare ? "%s%s%0*lld:%02lld" : "%s%s%0*lld:%lld", q, in, width, m, s);
        break;
    default:
        return false;
    }
    return true;
}

bool has_fraction(int32_t kind)
{
    // These are the four kinds whose last field is SECOND, the only ones whose text carries a
    // fraction.
    return kind == INTERVAL_DAY_TO_SECOND || kind == INTERVAL_HOUR_TO_SECOND ||
           kind == INTERVAL_MINUTE_TO_SECOND || kind == INTERVAL_SECOND;
}

int32_t dt_text(const interval_dt *v, char *buf, int32_t word, bool inner)
{
    const int32_t w = word != 0 ? word : v->type;
    int64_t f[5];
    ivl::dt_load(v, f);
    const bool neg = dt_negative(v);
    // The sign is taken from the stored fields before they are negated, so the writers below see
    // magnitudes only. Example: hours -1, minutes -30 as HOUR TO MINUTE gives "INTERVAL -'1:30'
    // HOUR(p) TO MINUTE".
    if (neg)
        for (int64_t &x : f)
            x = -x;
    Out o;
    o.add("INTERVAL ");
    if (neg && !inner)
        o.add("-");
    const int32_t kind = INTERVAL_KIND(w);
    // An unknown kind emits only "INTERVAL " and any outer sign.
    if (!dt_fields(o, kind, f, inner && neg ? "-" : "", 0))
        return emit(o, buf);
    if (has_fraction(kind))
        add_fraction(o, f[4], w);
    o.add("' ");
    add_name_tail(o, w);
    return emit(o, buf);
}

// ---- Readers ------------------------------------------------------------

// Digits with saturation: the value sticks at INT32_MAX once it passes it.
void add_digit(int64_t *v, int c)
{
    // While v is below INT32_MAX, v * 10 + 9 still fits int64. Example: 214748364 followed by '8'
    // becomes 2147483648 and is clamped; later digits fail the first test and leave it there.
    if (*v < INT32_MAX)
        *v = *v * 10 + (c - '0');
    if (*v > INT32_MAX)
        *v = INT32_MAX;
}

// Reads one field of bare text into v; the offset of the separator (or the
// last space standing for it), or -1.
int32_t read_field(Scan &sc, int32_t *value, int sep)
{
    // The offset is counted from where the call started, so leading spaces are included in it.
    const size_t start = sc.pos();
    sc.skip_spaces();
    int64_t v = 0;
    int ndig = 0;
    while (is_digit(sc.peek())) {
        // More than 100 digits refuse the field outright; shorter runs that pass INT32_MAX
        // saturate instead.
        if (++ndig > 100)
            return -1;
        add_digit(&v, sc.peek());
        sc.skip();
    }
    // Spaces are looked at before they are taken: a run of them followed by
    // something else stands for the separator, and the cursor is left on
    // its last space for the caller to step over.
    size_t k = 0;
    // With a space separator (after the day) no look-ahead is done, since the first space is
    // itself the separator.
    if (sep != ' ')
        while (sc.peek(k) == ' ')
            ++k;
    const int c = sc.peek(k);
    // At the end or the separator the spaces are taken and the cursor stops on the separator.
    // Example: "12 :30" with ':' returns 3 with the cursor on ':'.
    if (c == -1 || c == sep) {
        sc.skip(k);
        *value = static_cast<int32_t>(v);
        return static_cast<int32_t>(sc.pos() - start);
    }
    // Example: "12 30" with ':' takes the 12, sees one space and then '3', skips nothing and
    // returns 2 with the cursor on the space, which the caller steps over as if it were ':'.
    if (k > 0) {
        sc.skip(k - 1);
        *value = static_cast<int32_t>(v);
        return static_cast<int32_t>(sc.pos() - start);
    }
    return -1;
}

int32_t read_fraction(Scan &sc, int32_t *micro, int sep, int32_t *next)
{
    *next = 0;
    int32_t n = 0, v = 0;
    while (n < 6) {
        const int c = sc.peek();
        // Up to six digits are read, spaces between them are skipped, and any other byte refuses
        // the fraction with -1.
        if (c == -1 || c == sep)
            break;
        if (c == ' ') {
            sc.skip();
            continue;
        }
        if (!is_digit(c))
            return -1;
        v = v * 10 + (c - '0');
        ++n;
        sc.skip();
    }
    // With six digits read, the seventh, if present, is handed back in next for rounding; it and
    // any digits after it are not consumed.
    if (n == 6) {
        if (is_digit(sc.peek()))
            *next = sc.peek() - '0';
    } else {
        // Fewer digits are scaled to microseconds: "5" gives 500000 with a count of 1, so the
        // count tells how many digits were written.
        for (int32_t i = n; i < 6; ++i)
            v *= 10;
    }
    *micro = v;
    return n;
}

size_t text_len(const char *text)
{
    // A null text reads as empty, so every reader sees -1 at once.
    return text != nullptr ? strlen(text) : 0;
}

// Every '+', '-' and space at the start is consumed and each '-' flips *sign, so the caller must
// set *sign first. Example: " -- 5" leaves the sign as it was and returns 4.
int32_t optok_scan(Scan &sc, int32_t *sign)
{
    int32_t n = 0;
    for (;;) {
        const int c = sc.peek();
        if (c == '-')
            *sign = -*sign;
        else if (c != '+' && c != ' ')
            return n;
        sc.skip();
        ++n;
    }
}

int32_t ym_read(const char *text, int32_t word, interval_ym *out, int32_t *sign)
{
    Scan sc(text, text_len(text));
    // Signs outside the value have already been folded into *sign by the caller; those at the
    // start of this text flip it further.
    optok_scan(sc, sign);
    if (sc.end())
        return EC_INVALID_INTERVAL;
    const int32_t kind = INTERVAL_KIND(word);
    // The kind and leading precision are checked before max_lead is indexed, so no word outside
    // the tables reaches it.
    if (kind > INTERVAL_SECOND || INTERVAL_LEAD(word) > 9)
        return EC_INVALID_INTERVAL;
    const int32_t lim = max_lead[INTERVAL_LEAD(word)];
    int32_t y = 0, m = 0;
    switch (kind) {
    case INTERVAL_YEAR_TO_MONTH: {
        // The year stops before the '-' that separates it from the month; a text with no month
        // keeps the months at 0.
        if (read_field(sc, &y, '-') < 0)
            return EC_INVALID_INTERVAL;
        if (y > lim)
            return EC_INVALID_INTERVAL;
        if (!sc.end()) {
            sc.skip();
            if (read_field(sc, &m, -1) < 0 || !sc.end())
                return EC_INVALID_INTERVAL;
            // Example: "1-13" is refused with EC_INTERVAL_MONTH_RANGE, while the year is only
            // checked against the limit of the leading precision.
            if (m > 11)
                return EC_INTERVAL_MONTH_RANGE;
        }
        break;
    }
    case INTERVAL_YEAR:
    case INTERVAL_MONTH: {
        int32_t v = 0;
        if (read_field(sc, &v, -1) < 0 || !sc.end())
            return EC_INVALID_INTERVAL;
        if (v > lim)
            return EC_INVALID_INTERVAL;
        (kind == INTERVAL_YEAR ? y : m) = v;
        break;
    }
    // A day-time kind reads nothing and stores a zero value with the word; the exported _ex
    // readers and the from_char functions refuse such words first.
    default:
        break;
    }
    // The sign goes onto both fields, so a negative value keeps one sign across years and months.
    out->years = y * *sign;
    out->months = m * *sign;
    out->type = word;
    return 0;
}

int32_t dt_read(const char *text, int32_t word, interval_dt *out, int32_t *sign)
{
    Scan sc(text, text_len(text));
    optok_scan(sc, sign);
    if (sc.end())
        return EC_INVALID_INTERVAL;
    const int32_t kind = INTERVAL_KIND(word);
    if (kind > INTERVAL_SECOND || INTERVAL_LEAD(word) > 9)
        return EC_INVALID_INTERVAL;
    int32_t f[5] = {0, 0, 0, 0, 0};
    // A year-month kind reads nothing and gives a zero value carrying the word.
    if (kind < INTERVAL_DAY) {
        *out = {0, 0, 0, 0, 0, word};
        return 0;
    }
    // Fields of the kind, first to last, with the separator after each.
    static const struct {
        int8_t first, last;
    } span[13] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 1}, {0, 2}, {0, 3},
                  {1, 1}, {1, 2}, {1, 3}, {2, 2}, {2, 3}, {3, 3}};
    static const int seps[4] = {' ', ':', ':', '.'};
    const int first = span[kind].first, last = span[kind].last;
    bool more = true;
    for (int i = first; i <= last && more; ++i) {
        // The last field takes no separator unless it is SECOND, whose '.' opens the fraction.
        const int sep = i == last && i != 3 ? -1 : seps[i];
        if (read_field(sc, &f[i], sep) < 0)
            return EC_INVALID_INTERVAL;
        // Reaching the end early is allowed, and the fields not read stay 0. Example: "3 4" as DAY
        // TO SECOND gives 3 days, 4 hours, 0 minutes and 0 seconds.
        if (sc.end()) {
            more = false;
        } else if (i == last && i != 3) {
            // Text left after a last field that is not SECOND refuses the whole value.
            return EC_INVALID_INTERVAL;
        } else {
            sc.skip();
        }
    }
    int32_t count = 0, next = 0;
    // The fraction is read only when every field through SECOND was present and text remains after
    // the '.'. Example: "3 04:05:06.5" gives a fraction of 500000 with a count of 1.
    if (more && last == 3) {
        count = read_fraction(sc, &f[4], -1, &next);
        if (count < 0)
            return EC_INVALID_INTERVAL;
    }
    const int32_t lim = max_lead[INTERVAL_LEAD(word)];
    // Only the leading field is bounded by the leading precision; the fields after it must stay
    // within clock ranges. So "25:00" as HOUR TO MINUTE passes, while "1 25" as DAY TO HOUR fails
    // with EC_HOUR_RANGE.
    if (f[first] > lim)
        return EC_INVALID_INTERVAL;
    if (first == 0 && last >= 1 && f[1] > 23)
        return EC_HOUR_RANGE;
    if (first < 2 && last >= 2 && f[2] > 59)
        return EC_MINUTE_RANGE;
    if (first < 3 && last >= 3 && f[3] > 59)
        return EC_SECOND_RANGE;
    // Rounding runs only when fraction digits were read. The fields, the digit count, the seventh
    // digit, the word's fractional precision, the lead limit and the kind go to wv_interval_round,
    // and any nonzero result is returned.
    if (count > 0) {
        const int32_t rc = wv_interval_round(&f[0], &f[1], &f[2], &f[3], &f[4], count, next,
                                             INTERVAL_FRAC(word), lim, kind);
        if (rc != 0)
            return rc;
    }
    *out = {f[0] * *sign, f[1] * *sign, f[2] * *sign, f[3] * *sign, f[4] * *sign, word};
    return 0;
}

// ---- Complete literals --------------------------------------------------

bool keyword_at(const char *s, size_t len, size_t *pos, const char *kw)
{
    // Leading spaces are skipped and the match is case-sensitive; literal_shape upper-cases the
    // text before it gets here. On failure *pos is left unchanged.
    size_t i = *pos;
    while (i < len && s[i] == ' ')
        ++i;
    const size_t k = strlen(kw);
    if (len - i < k || memcmp(s + i, kw, k) != 0)
        return false;
    const char c = i + k < len ? s[i + k] : '\0';
    // The keyword must end at the end, a space, '(' or a quote, so "DAYS" does not match "DAY".
    if (c != '\0' && c != ' ' && c != '(' && c != '\'')
        return false;
    *pos = i + k;
    return true;
}

// An optional "(n)" or, with allow_comma, "(n, m)" at the text's rest, by the
// rule that the rest's first '(' and ')' decide. 1 with the values read (or
// left at their defaults), 0 when refused.
int32_t precision(const char *s, size_t len, size_t *pos, int32_t *p, int32_t pdef, int32_t pmax,
                  int32_t *q, int32_t qdef, int32_t qmax)
{
    const char *rest = s + *pos;
    const size_t rlen = len - *pos;
    // The first '(' and the first ')' are searched for anywhere in the rest, not only right after
    // the keyword.
    const char *open = static_cast<const char *>(memchr(rest, '(', rlen));
    const char *close = static_cast<const char *>(memchr(rest, ')', rlen));
    *p = pdef;
    if (q != nullptr)
        *q = qdef;
    // With no parentheses at all the defaults stand and *pos does not move.
    if (open == nullptr && close == nullptr)
        return 1;
    if (open == nullptr || close == nullptr || close < open)
        return 0;
    // Only spaces may come before the '('. So in "DAY TO SECOND(3)" the lead's call sees the later
    // parenthesis after "TO SECOND" and refuses the qualifier, while "DAY(2) TO SECOND(3)" is
    // read.
    for (const char *c = rest; c < open; ++c)
        if (*c != ' ')
            return 0;
    int64_t vals[2] = {0, 0};
    int nvals = 0, ndig = 0;
    bool after = false; // a space after digits closes the number
    // Each number takes at most three digits, with spaces around it; a comma is taken only in the
    // two-value form and only after the first number has digits.
    for (const char *c = open + 1; c < close; ++c) {
        if (*c == ' ') {
            after = ndig > 0;
        } else if (*c == ',' && q != nullptr && nvals == 0 && ndig > 0) {
            nvals = 1;
            ndig = 0;
            after = false;
        } else if (is_digit(*c) && !after && ndig < 3) {
            vals[nvals] = vals[nvals] * 10 + (*c - '0');
            ++ndig;
        } else {
            return 0;
        }
    }
    // Empty parentheses, or a comma with no second number as in "(5,)", are refused.
    if (ndig == 0)
        return 0;
    if (nvals == 0) {
        // A default of 9 marks a leading precision, for which 0 is refused; a default of 6
        // (fractional seconds) admits 0.
        if (vals[0] == 0 && pdef == 9)
            return 0;
        if (vals[0] > pmax)
            return 0;
        *p = static_cast<int32_t>(vals[0]);
    } else {
        if (vals[0] > pmax || vals[1] > qmax)
            return 0;
        *p = static_cast<int32_t>(vals[0]);
        *q = static_cast<int32_t>(vals[1]);
    }
    *pos = static_cast<size_t>(close + 1 - s);
    return 1;
}

// The qualifier's type word, or -1.
int32_t qualifier(const char *s, size_t len)
{
    // The names are searched in this order, and the TO field is searched only among names after
    // the lead, so "HOUR TO DAY" is refused.
    static const char *const names[] = {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND"};
    // Leading field -> {kind alone, kind with TO field 1..5}.
    size_t pos = 0;
    int lead = -1;
    for (int i = 0; i < 6 && lead < 0; ++i)
        if (keyword_at(s, len, &pos, names[i]))
            lead = i;
    if (lead < 0)
        return -1;
    // Defaults are a leading precision of 9 and six fraction digits; kinds without seconds still
    // carry the 6 in their word.
    int32_t p = 9, sfrac = 6;
    const size_t before = pos;
    if (lead == 5) {
        if (!precision(s, len, &pos, &p, 9, 9, &sfrac, 6, 6))
            return -1;
        // SECOND(p) alone refuses 0; SECOND(p, s) admits it.
    } else if (!precision(s, len, &pos, &p, 9, 9, nullptr, 0, 0)) {
        return -1;
    }
    const bool lead_written = pos != before;
    int32_t kind;
    static const int32_t alone[6] = {INTERVAL_YEAR, INTERVAL_MONTH,  INTERVAL_DAY,
                                     INTERVAL_HOUR, INTERVAL_MINUTE, INTERVAL_SECOND};
    size_t to = pos;
    if (lead != 5 && keyword_at(s, len, &to, "TO")) {
        pos = to;
        int second = -1;
        for (int i = lead + 1; i < 6 && second < 0; ++i)
            if (keyword_at(s, len, &pos, names[i]))
                second = i;
        if (second < 0)
            return -1;
        // Indexed [lead][second] with the six names in order; only year to month, day to hour,
        // minute or second, hour to minute or second, and minute to second give a kind, and every
        // other pair is -1.
        static const int32_t pair[6][6] = {{-1, 1, -1, -1, -1, -1},  {-1, -1, -1, -1, -1, -1},
                                           {-1, -1, -1, 4, 5, 6},    {-1, -1, -1, -1, 8, 9},
                                           {-1, -1, -1, -1, -1, 11}, {-1, -1, -1, -1, -1, -1}};
        kind = pair[lead][second];
        if (kind < 0)
            return -1;
        // Only a SECOND after TO takes its own fractional precision; a MONTH, HOUR or MINUTE after
        // TO with parentheses leaves text over and is refused at the end.
        if (second == 5) {
            size_t at = pos;
            int32_t s2 = 6;
            if (!precision(s, len, &at, &s2, 6, 6, nullptr, 0, 0))
                return -1;
            if (at != pos && !lead_written)
                return -1;
            pos = at;
            sfrac = s2;
        }
    } else {
        kind = alone[lead];
    }
    // Only trailing spaces may follow the qualifier. Example: "DAY(2) TO SECOND(3)" gives the word
    // for DAY TO SECOND with lead 2 and fraction 3.
    while (pos < len && s[pos] == ' ')
        ++pos;
    if (pos != len)
        return -1;
    return INTERVAL_NTYPE(kind, p, sfrac);
}

// word is the qualifier's type word or -1; inner points at the heap copy of the quoted text; sign
// holds the signs written before the quote.
struct Literal {
    int32_t word;
    const char *inner;
    int32_t sign;
};

void *heap_take(sess_ctx *ctx, mem_heap *heap, size_t n)
{
    // A missing heap or a size that does not fit the allocator's uint32 argument gives null, and
    // the callers then refuse the text.
    if (heap == nullptr || n >= UINT32_MAX)
        return nullptr;
    return mem_heap_alloc_low(ctx, heap, static_cast<uint32_t>(n), 0, __FILE__, __LINE__);
}

struct Shape {
    char *copy;   // upper-cased, trailing spaces cut
    char *inner;  // the text between the quotes
    char *cursor; // the qualifier
    char *end;    // the copy's terminating zero
    int32_t sign;
};

// The shape INTERVAL sign 'value' qualifier; false when the text is not one.
bool literal_shape(sess_ctx *ctx, mem_heap *heap, const char *text, Shape *sh)
{
    // Both copies come from the caller's heap and are not released here; they last as long as that
    // heap, which the caller frees.
    size_t len = text_len(text);
    char *up = static_cast<char *>(heap_take(ctx, heap, len + 1));
    if (up == nullptr)
        return false;
    for (size_t i = 0; i < len; ++i) {
        const char c = text[i];
        // Only ASCII a-z are upper-cased, including the text inside the quotes, where only digits
        // and separators are read.
        up[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    while (len > 0 && up[len - 1] == ' ')
        --len;
    up[len] = '\0';
    // A text that is empty or one character long after trimming cannot be a literal.
    if (len <= 1)
        return false;
    size_t pos = 0;
    if (!keyword_at(up, len, &pos, "INTERVAL"))
        return false;
    Scan sc(up + pos, len - pos);
    sh->sign = 1;
    // Signs and spaces between INTERVAL and the quote are folded into sh->sign, starting from 1.
    optok_scan(sc, &sh->sign);
    if (sc.peek() != '\'')
        return false;
    const size_t open = pos + sc.pos();
    // The closing quote is the next quote after the opening one; a text with no closing quote is
    // refused.
    const char *close = static_cast<const char *>(memchr(up + open + 1, '\'', len - open - 1));
    if (close == nullptr)
        return false;
    const size_t inner_len = static_cast<size_t>(close - (up + open + 1));
    char *inner = static_cast<char *>(heap_take(ctx, heap, inner_len + 1));
    if (inner == nullptr)
        return false;
    memcpy(inner, up + open + 1, inner_len);
    inner[inner_len] = '\0';
    size_t q = static_cast<size_t>(close - up) + 1;
    while (q < len && up[q] == ' ')
        ++q;
    // A qualifier must follow the quotes. Example: "interval -'1-2' year to month" gives sign -1,
    // inner "1-2" and cursor "YEAR TO MONTH".
    if (q == len)
        return false;
    sh->copy = up;
    sh->inner = inner;
    sh->cursor = up + q;
    sh->end = up + len;
    return true;
}

bool literal_of(sess_ctx *ctx, mem_heap *heap, const char *text, Literal *lit)
{
    Shape sh{};
    if (!literal_shape(ctx, heap, text, &sh))
        return false;
    lit->word = qualifier(sh.cursor, static_cast<size_t>(sh.end - sh.cursor));
    lit->inner = sh.inner;
    lit->sign = sh.sign;
    // True only when the shape matched and the qualifier gave a word.
    return lit->word >= 0;
}

// The literal's value by its own qualifier; 1, or 0 when it is no literal
// of the class.
int32_t read_ym_literal(sess_ctx *ctx, const char *text, int32_t *word, interval_ym *out,
                        mem_heap *heap)
{
    Literal lit{};
    // A day-time qualifier is no literal of this class; any read error from ym_read is returned as
    // a plain 0, and its code is dropped.
    if (!literal_of(ctx, heap, text, &lit) || INTERVAL_KIND(lit.word) > INTERVAL_MONTH)
        return 0;
    // The inner signs flip the outer sign further, so "INTERVAL -'-1' YEAR" reads as plus one
    // year.
    int32_t sign = lit.sign;
    if (ym_read(lit.inner, lit.word, out, &sign) != 0)
        return 0;
    *word = lit.word;
    return 1;
}

int32_t read_dt_literal(sess_ctx *ctx, const char *text, int32_t *word, interval_dt *out,
                        mem_heap *heap)
{
    Literal lit{};
    // A year-month qualifier is refused here; any dt_read error is returned as a plain 0.
    if (!literal_of(ctx, heap, text, &lit) || INTERVAL_KIND(lit.word) < INTERVAL_DAY)
        return 0;
    int32_t sign = lit.sign;
    if (dt_read(lit.inner, lit.word, out, &sign) != 0)
        return 0;
    *word = lit.word;
    return 1;
}

int32_t cast_literal(sess_ctx *ctx, const char *text, int32_t word, interval_ym *ym,
                     interval_dt *dt)
{
    alignas(8) uint8_t first_block[512];
    // The heap starts in the 512-byte block on the stack and is freed before return on every path
    // once it has been created.
    mem_heap *heap = mem_heap_create_low2(ctx, nullptr, nullptr, sizeof first_block, first_block,
                                          __FILE__, __LINE__, 1, 0);
    if (heap == nullptr)
        return 0;
    int32_t result = 0, own = 0;
    // With both targets given only ym is tried. The literal is read by its own qualifier, the
    // target's type is set to word, and then cast_interval_ym gets the target and the value; 1
    // comes back only when it returns 0.
    if (ym != nullptr) {
        interval_ym v;
        if (read_ym_literal(ctx, text, &own, &v, heap) == 1) {
            ym->type = word;
            result = cast_interval_ym(ym, &v, 1) == 0 ? 1 : 0;
        }
    } else if (dt != nullptr) {
        interval_dt v;
        if (read_dt_literal(ctx, text, &own, &v, heap) == 1) {
            dt->type = word;
            result = cast_interval_dt(dt, &v, 1) == 0 ? 1 : 0;
        }
    }
    mem_heap_free(ctx, heap);
    return result;
}

} // namespace

extern "C" {

WV_EXPORT int32_t interval_ntype_to_name(int32_t word, char *buf)
{
    // Indexed by kind 0-12; the formats with one %d simply ignore the fractional precision passed
    // after it.
    static const char *const fmt[13] = {"INTERVAL YEAR(%d)",
                                        "INTERVAL YEAR(%d) TO MONTH",
                                        "INTERVAL MONTH(%d)",
                                        "INTERVAL DAY(%d)",
                                        "INTERVAL DAY(%d) TO HOUR",
                                        "INTERVAL DAY(%d) TO MINUTE",
                                        "INTERVAL DAY(%d) TO SECOND(%d)",
                                        "INTERVAL HOUR(%d)",
                                        "INTERVAL HOUR(%d) TO MINUTE",
                                        "INTERVAL HOUR(%d) TO SECOND(%d)",
                                        "INTERVAL MINUTE(%d)",
                                        "INTERVAL MINUTE(%d) TO SECOND(%d)",
                                        "INTERVAL SECOND(%d, %d)"};
    const int32_t kind = INTERVAL_KIND(word);
    // An unknown kind returns 0 and leaves buf untouched.
    if (kind > INTERVAL_SECOND)
        return 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // buf must hold kNameBuf bytes. Example: DAY TO SECOND with lead 2 and fraction 6 writes
    // "INTERVAL DAY(2) TO SECOND(6)" and returns 28.
    const int n = snprintf(buf, kNameBuf, fmt[kind], INTERVAL_LEAD(word), INTERVAL_FRAC(word));
#pragma GCC diagnostic pop
    return n;
}

WV_EXPORT int32_t wv_interval_ym_to_char(const interval_ym *v, char *buf, int32_t word)
{
    // The two plain writers put a negative sign before the quote, and the _ora_fmt pair put it
    // inside.
    return ym_text(v, buf, word, false);
}

WV_EXPORT int32_t wv_interval_dt_to_char(const interval_dt *v, char *buf, int32_t word)
{
    return dt_text(v, buf, word, false);
}

WV_EXPORT int32_t wv_interval_ym_to_char_ora_fmt(const interval_ym *v, char *buf, int32_t word)
{
    return ym_text(v, buf, word, true);
}

WV_EXPORT int32_t wv_interval_dt_to_char_ora_fmt(const interval_dt *v, char *buf, int32_t word)
{
    return dt_text(v, buf, word, true);
}

WV_EXPORT int32_t wv_interval_dt_to_char_oracle(const interval_dt *v, char *buf, int32_t word)
{
    // The bare form always carries a sign, '+' or '-', and has no keyword, quotes or qualifier.
    // Example: DAY TO SECOND with lead 2 and fraction 3 for 1 day 2:03:04.5 gives "+01
    // 02:03:04.500".
    const int32_t w = word != 0 ? word : v->type;
    int64_t f[5];
    ivl::dt_load(v, f);
    const bool neg = dt_negative(v);
    if (neg)
        for (int64_t &x : f)
            x = -x;
    Out o;
    o.add("%c", neg ? '-' : '+');
    const int32_t kind = INTERVAL_KIND(w);
    // The leading field is zero-padded to the leading precision; an unknown kind emits only the
    // sign.
    if (dt_fields(o, kind, f, nullptr, INTERVAL_LEAD(w)) && has_fraction(kind))
        add_fraction(o, f[4], w);
    return emit(o, buf);
}

WV_EXPORT int32_t wv_interval_cast_string(sess_ctx *ctx, const char *text, int32_t word,
                                          interval_ym *ym, interval_dt *dt)
{
    // Returns 1 when the text is a complete literal of the target's class that was read and cast,
    // and 0 otherwise.
    return cast_literal(ctx, text, word, ym, dt);
}

WV_EXPORT int32_t wv_interval_ym_from_char(sess_ctx *ctx, const char *text, interval_ym *out,
                                           int32_t word)
{
    // Any failure of the literal path, including a cast that failed, falls back to reading the
    // text as bare fields under word.
    if (wv_interval_cast_string(ctx, text, word, out, nullptr) == 1)
        return 0;
    int32_t sign = 1;
    interval_ym v;
    // A word of another class would read any text as a zero value.
    const int32_t rc =
        INTERVAL_KIND(word) > INTERVAL_MONTH ? EC_INVALID_INTERVAL : ym_read(text, word, &v, &sign);
    // A negative code is pushed onto the session's error stack under this function's name and
    // returned; out is written only on success.
    if (rc < 0) {
        wverr_stk_push(ctx, rc, "wv_interval_ym_from_char", 5);
        return rc;
    }
    *out = v;
    return 0;
}

WV_EXPORT int32_t wv_interval_dt_from_char(sess_ctx *ctx, const char *text, interval_dt *out,
                                           int32_t word)
{
    // Same two paths as the year-month reader: a complete literal first, then bare field text
    // under word.
    if (wv_interval_cast_string(ctx, text, word, nullptr, out) == 1)
        return 0;
    int32_t sign = 1;
    interval_dt v;
    // Word kind 0 stands for the literal's own type, which bare text has
    // not; like any word of the other class it would read text as zero.
    const int32_t kind = INTERVAL_KIND(word);
    const int32_t rc = kind < INTERVAL_DAY || kind > INTERVAL_SECOND
                           ? EC_INVALID_INTERVAL
                           : dt_read(text, word, &v, &sign);
    if (rc < 0) {
        wverr_stk_push(ctx, rc, "wv_interval_dt_from_char", 5);
        return rc;
    }
    *out = v;
    return 0;
}

WV_EXPORT int32_t wv_get_ym_from_str(const char *text, int32_t word, interval_ym *out,
                                     int32_t *sign)
{
    // No class check is made here: a day-time word reads as a zero value, and *sign must be set by
    // the caller.
    return ym_read(text, word, out, sign);
}

WV_EXPORT int32_t wv_ym_from_char_ex(const char *text, interval_ym *out, int32_t word)
{
    if (INTERVAL_KIND(word) > INTERVAL_MONTH)
        return EC_INVALID_INTERVAL;
    int32_t sign = 1;
    // The sign starts at 1, so only signs at the start of the text apply.
    return ym_read(text, word, out, &sign);
}

WV_EXPORT int32_t wv_get_dt_from_str(const char *text, int32_t word, interval_dt *out,
                                     int32_t *sign)
{
    // No class check is made here: a year-month word reads as a zero value, and *sign must be set
    // by the caller.
    return dt_read(text, word, out, sign);
}

WV_EXPORT int32_t wv_dt_from_char_ex(const char *text, interval_dt *out, int32_t word)
{
    const int32_t k = INTERVAL_KIND(word);
    if (k < INTERVAL_DAY || k > INTERVAL_SECOND)
        return EC_INVALID_INTERVAL;
    int32_t sign = 1;
    return dt_read(text, word, out, &sign);
}

WV_EXPORT int32_t optok(const char *text, int32_t *sign)
{
    // Returns the number of leading sign and space characters and flips *sign once for each '-'.
    Scan sc(text, text_len(text));
    return optok_scan(sc, sign);
}

WV_EXPORT int32_t separate_one_from_dtstr(const char *text, int32_t *value, char sep)
{
    Scan sc(text, text_len(text));
    // A NUL separator means none: the field must reach the end of the text, or spaces then
    // something else. The separator is widened through uint8_t so it compares equal to what peek
    // returns.
    return read_field(sc, value, sep == '\0' ? -1 : static_cast<uint8_t>(sep));
}

WV_EXPORT int32_t separate_fraction_from_dtstr(const char *text, int32_t *micro, char sep,
                                               int32_t *next)
{
    Scan sc(text, text_len(text));
    // Returns the fraction's digit count or -1; *micro is scaled to six places and *next gets any
    // seventh digit.
    return read_fraction(sc, micro, sep == '\0' ? -1 : static_cast<uint8_t>(sep), next);
}

WV_EXPORT int32_t wv_interval_cast_ym_string(sess_ctx *ctx, const char *text, int32_t *word,
                                             interval_ym *out, mem_heap *heap)
{
    // Uses the caller's heap; *word gets the literal's own type word, and no cast is made.
    return read_ym_literal(ctx, text, word, out, heap);
}

WV_EXPORT int32_t wv_interval_cast_dt_string(sess_ctx *ctx, const char *text, int32_t *word,
                                             interval_dt *out, mem_heap *heap)
{
    return read_dt_literal(ctx, text, word, out, heap);
}

WV_EXPORT int32_t wv_interval_cast_str_low(sess_ctx *ctx, const char *text, char **copy,
                                           char **inner, char **cursor, char **end, int32_t *sign,
                                           mem_heap *heap)
{
    // The returned pointers point into allocations from the caller's heap and stay valid while it
    // lives.
    Shape sh{};
    if (!literal_shape(ctx, heap, text, &sh))
        return 0;
    *copy = sh.copy;
    *inner = sh.inner;
    *cursor = sh.cursor;
    *end = sh.end;
    *sign = sh.sign;
    return 1;
}

WV_EXPORT int32_t wv_process_sub_cast_string(const char *text, const char *keyword,
                                             const char **after)
{
    if (text == nullptr || keyword == nullptr)
        return 0;
    const size_t len = strlen(text), k = strlen(keyword);
    size_t i = 0;
    while (i < len && text[i] == ' ')
        ++i;
    // Leading spaces are skipped and the keyword must match case-sensitively at that point.
    if (len - i < k || memcmp(text + i, keyword, k) != 0)
        return 0;
    const char last = k > 0 ? keyword[k - 1] : ' ';
    // A keyword ending in a quote, a parenthesis or a space needs no boundary; any other keyword
    // must be followed by the end, a space, '(' or a quote. Example: "TO" on " TOP" gives 0, while
    // "(" on "(3)" sets after to "3)".
    if (last != '\'' && last != '(' && last != ')' && last != ' ') {
        // i + k is at most len, so this reads at worst the terminating NUL.
        const char c = text[i + k];
        if (c != '\0' && c != ' ' && c != '(' && c != '\'')
            return 0;
    }
    *after = text + i + k;
    return 1;
}

WV_EXPORT int32_t wv_process_precison_cast_string(sess_ctx *, const char *text, const char **after,
                                                  int32_t *p, int32_t pdef, int32_t pmax,
                                                  mem_heap *)
{
    if (text == nullptr)
        return 0;
    size_t pos = 0;
    // Only spaces may come before the first '('. After a match, *after points past the ')', or at
    // the text's start when there are no parentheses.
    if (!precision(text, strlen(text), &pos, p, pdef, pmax, nullptr, 0, 0))
        return 0;
    *after = text + pos;
    return 1;
}

WV_EXPORT int32_t wv_process_precison_second_cast_string(sess_ctx *, const char *text,
                                                         const char **after, int32_t *p,
                                                         int32_t pdef, int32_t pmax, int32_t *sc,
                                                         int32_t sdef, int32_t smax, mem_heap *)
{
    if (text == nullptr)
        return 0;
    size_t pos = 0;
    // The two-value form: the second number goes to *sc, checked against smax, with sdef as its
    // default.
    if (!precision(text, strlen(text), &pos, p, pdef, pmax, sc, sdef, smax))
        return 0;
    *after = text + pos;
    return 1;
}

} // extern "C"
