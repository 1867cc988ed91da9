// Conversions of the catalogue's and the stack's texts between a code page
// and UTF-8, through the converter pair a host installs with ucvt_init.
#include <atomic>
#include <string.h>

#include "err/wverr_internal.h"
#include "wv/wv_codepage.h"
#include "wv/wv_ecode.h"

namespace wv::err
{
namespace
{

using CvtFn = int32_t (*)(const char *, int64_t, int32_t, char *, int64_t, uint64_t *, int64_t *,
                          int64_t *);

// Null until ucvt_init installs a converter; while either slot is null, convert answers
// EC_CVT_LIB_MISSING for that direction. The acquire load in convert pairs with the release store
// and exchange below, so a converter seen as installed is seen whole.
std::atomic<CvtFn> g_to_utf8{nullptr};
std::atomic<CvtFn> g_from_utf8{nullptr};

// Code pages the converter pair serves.
bool served(int32_t cp)
{
    return cp >= PG_UTF8 && cp <= PG_ISO_8859_11;
}

} // namespace

// Returns the outcome in a Cvt: rc, bytes written to out, and source bytes consumed. The converter
// is looked up before the code page is checked, so with no converter installed an unsupported code
// page still reports EC_CVT_LIB_MISSING.
Cvt convert(bool to_utf8, const char *src, size_t len, int32_t cp, char *out, size_t room)
{
    Cvt r;
    CvtFn fn = (to_utf8 ? g_to_utf8 : g_from_utf8).load(std::memory_order_acquire);
    if (fn == nullptr) {
        r.rc = EC_CVT_LIB_MISSING;
        return r;
    }
    if (!served(cp)) {
        r.rc = EC_CODEPAGE_NOT_SUPPORTED;
        return r;
    }
    // A null source counts as empty, so neither branch reads through it.
    if (src == nullptr)
        len = 0;
    // UTF-8 to UTF-8 does not call the converter. The bytes that fit_chars accepts for room are
    // copied, and WV_CP_OUT_FULL means some were left over, e.g. len 10 with 6 accepted gives
    // written 6 and rc WV_CP_OUT_FULL.
    if (cp == PG_UTF8) {
        r.written = r.src_used = fit_chars(src, len, room, PG_UTF8);
        if (r.written > 0)
            memcpy(out, src, r.written);
        r.rc = r.written < len ? WV_CP_OUT_FULL : 0;
        return r;
    }
    int64_t su = 0, du = 0;
    r.rc =
        fn(src, static_cast<int64_t>(len), cp, out, static_cast<int64_t>(room), nullptr, &su, &du);
    r.src_used = static_cast<size_t>(su);
    r.written = static_cast<size_t>(du);
    return r;
}

// Measures output length by converting into a 1024-byte scratch buffer that is thrown away. The
// loop goes on only while the converter reports the buffer full, so any other result, including an
// error, ends the count at what was converted before it.
size_t converted_length(bool to_utf8, const char *src, size_t len, int32_t cp)
{
    char scratch[1024];
    size_t total = 0;
    size_t pos = 0;
    while (pos < len) {
        Cvt c = convert(to_utf8, src + pos, len - pos, cp, scratch, sizeof scratch);
        total += c.written;
        pos += c.src_used;
        // Stopping when nothing was consumed keeps the loop from spinning when not even one
        // character fits in the scratch buffer.
        if (c.rc != WV_CP_OUT_FULL || c.src_used == 0)
            break;
    }
    return total;
}

// Copies text into out and replaces each "%s" with the next argument in order; other '%'
// characters are copied as they stand. Stops as soon as out is marked cut.
void expand(TextOut &out, const char *text, const char *const *args, int n, int32_t arg_cp)
{
    int next = 0;
    const char *p = text;
    while (*p != '\0' && !out.cut()) {
        size_t run = strcspn(p, "%");
        out.put(p, run);
        p += run;
        if (*p != '%')
            break;
        // A '%' not followed by 's' is copied alone and the scan resumes at the next byte, so in
        // "%%s" the second '%' still starts a placeholder.
        if (p[1] != 's') {
            out.put(p, 1);
            p++;
            continue;
        }
        p += 2;
        // next advances even past n, so a placeholder without an argument, or with a null
        // argument, just disappears.
        const char *arg = next < n ? args[next] : nullptr;
        next++;
        if (arg == nullptr)
            continue;
        size_t len = strlen(arg);
        // An argument in another code page is converted straight into out's free tail. Other
        // converter errors, such as a missing converter, fall through and the raw bytes are
        // copied.
        if (arg_cp > PG_UTF8) {
            Cvt c = convert(true, arg, len, arg_cp, out.tail(), out.room());
            if (c.rc == 0 || c.rc == WV_CP_OUT_FULL || c.rc == EC_CHAR_CUT_OR_MALFORMED) {
                out.advance(c.written);
                if (c.rc == WV_CP_OUT_FULL)
                    out.set_cut();
                continue;
            }
        }
        out.put(arg, len);
    }
}

} // namespace wv::err

using namespace wv::err;

namespace
{

// The bounded conversions: out (capacity bytes) receives what fits, cut at a
// character boundary and terminated.
int32_t bounded(bool to_utf8, const char *text, size_t len, int32_t cp, char *out, size_t capacity,
                uint32_t *out_length)
{
    if (text == nullptr) {
        if (out != nullptr && capacity > 0)
            out[0] = '\0';
        if (out_length != nullptr)
            *out_length = 0;
        return 0;
    }
    // One byte is kept for the terminator. With no buffer, room is 0, nothing is written, and only
    // the needed length is worked out.
    size_t room = (out != nullptr && capacity > 0) ? capacity - 1 : 0;
    Cvt c = convert(to_utf8, text, len, cp, out, room);
    if (out != nullptr && capacity > 0)
        out[c.written] = '\0';
    uint32_t length = static_cast<uint32_t>(c.written);
    int32_t rc = c.rc;
    // On truncation the reported length is the full converted length plus one for the terminator,
    // i.e. the capacity needed. For example, capacity 8 and text converting to 20 bytes gives
    // length 21 and EC_STR_TRUNCATED. Without truncation the length leaves the terminator out.
    if (rc == WV_CP_OUT_FULL || (rc == 0 && c.src_used < len)) {
        size_t full =
            c.written + converted_length(to_utf8, text + c.src_used, len - c.src_used, cp);
        length = static_cast<uint32_t>(full + 1);
        rc = EC_STR_TRUNCATED;
    }
    if (out_length != nullptr)
        *out_length = length;
    return rc;
}

// Text bytes up to the terminator, treating null as empty.
size_t text_len(const char *text)
{
    return text != nullptr ? strlen(text) : 0;
}

} // namespace

extern "C" {

// Each converter is stored only into an empty slot, so repeated calls keep the pair already
// installed; the result is always 1.
int32_t ucvt_init(void)
{
    CvtFn none = nullptr;
    g_to_utf8.compare_exchange_strong(none, wv_LocalToUtf, std::memory_order_acq_rel);
    none = nullptr;
    g_from_utf8.compare_exchange_strong(none, wv_UtfToLocal, std::memory_order_acq_rel);
    return 1;
}

void ucvt_deinit(void)
{
    g_to_utf8.store(nullptr, std::memory_order_release);
    g_from_utf8.store(nullptr, std::memory_order_release);
}

int32_t local_to_ucvt(const char *text, char *out, int32_t code_page)
{
    return local_to_ucvt_low(text, static_cast<uint32_t>(text_len(text)), out, code_page);
}

int32_t local_to_ucvt_low(const char *text, uint32_t length, char *out, int32_t code_page)
{
    // The caller's out must hold 4 bytes per source byte plus the terminator, because that
    // capacity is assumed rather than passed in.
    return bounded(true, text, length, code_page, out, 4 * static_cast<size_t>(length) + 1,
                   nullptr);
}

int32_t other_to_ucvt(const char *text, int32_t code_page, char *out, uint32_t capacity,
                      uint32_t *out_length)
{
    return bounded(true, text, text_len(text), code_page, out, capacity, out_length);
}

int32_t other_to_ucvt_low(const char *text, uint32_t length, int32_t code_page, char *out,
                          uint32_t capacity, uint32_t *out_length)
{
    return bounded(true, text, length, code_page, out, capacity, out_length);
}

int32_t ucvt_to_local(const char *text, char *out, int32_t code_page)
{
    size_t len = text_len(text);
    // The capacity is taken as the input length plus one; output longer than the UTF-8 input comes
    // back as EC_STR_TRUNCATED.
    return bounded(false, text, len, code_page, out, len + 1, nullptr);
}

int32_t ucvt_to_other(const char *text, int32_t code_page, char *out, uint32_t capacity,
                      uint32_t *out_length)
{
    return bounded(false, text, text_len(text), code_page, out, capacity, out_length);
}

int32_t ucvt_to_other_low(const char *text, uint32_t length, int32_t code_page, char *out,
                          uint32_t capacity, uint32_t *out_length)
{
    return bounded(false, text, length, code_page, out, capacity, out_length);
}

} // extern "C"
