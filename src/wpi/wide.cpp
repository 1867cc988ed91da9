// The UTF-16 twins of the text calls: each converts its text arguments for
// the narrow call, calls it, and converts the texts it returns. They keep no
// state and write no trace lines of their own (the narrow call traces).

#include <string.h>

#include "wpi/core/desc.h"
#include "wpi/core/diag.h"
#include "wpi/cmd/lob_call.h"
#include "wpi/core/lob_hndl.h"
#include "wpi/core/obj.h"
#include "wpi/stmt/stmt_hndl.h"
#include "wpi/wide.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/utl_str.h"
#include "wv/wpi_desc.h"
#include "wv/wpi_mem_track.h"
#include "wv/wpi_wide.h"
#include "wv/wv_codepage.h"

// UTF-16 (host order, n units) to UTF-8: the byte count, or -1 for a
// surrogate without its partner. With out null it only counts. A pair
// becomes one four-byte character, as UTF-8 has it.
int64_t wpi_utf16_to_utf8(const uint8_t *w, int64_t n, char *out)
{
    // o counts output bytes even when out is null, so a first pass with null gives the exact size
    // for a second pass with a buffer.
    int64_t o = 0;
    for (int64_t i = 0; i < n; ++i) {
        // No alignment is assumed of the caller's text.
        uint16_t u;
        memcpy(&u, w + 2 * i, 2);
        uint32_t c = u;
        // A high surrogate (D800 to DBFF) must be followed by a low one (DC00 to DFFF); a low
        // surrogate first, or a high one in the last unit, fails the whole text.
        if (c >= 0xD800 && c <= 0xDFFF) {
            uint16_t lo = 0;
            if (c >= 0xDC00 || i + 1 >= n)
                return -1;
            memcpy(&lo, w + 2 * (i + 1), 2);
            if (lo < 0xDC00 || lo > 0xDFFF)
                return -1;
            // Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which
            // then takes the four-byte branch; i is advanced past the low unit.
            c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00u);
            ++i;
        }
        // Example: 0xE9 is under 0x800, so it becomes 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
        if (c < 0x80) {
            if (out != nullptr)
                out[o] = static_cast<char>(c);
            o += 1;
        } else if (c < 0x800) {
            if (out != nullptr) {
                out[o] = static_cast<char>(0xC0 | c >> 6);
                out[o + 1] = static_cast<char>(0x80 | (c & 0x3F));
            }
            o += 2;
        } else if (c < 0x10000) {
            if (out != nullptr) {
                out[o] = static_cast<char>(0xE0 | c >> 12);
                out[o + 1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
                out[o + 2] = static_cast<char>(0x80 | (c & 0x3F));
            }
            o += 3;
        } else {
            // Only combined pairs reach this branch, with values from 0x10000 up to 0x10FFFF (DBFF
            // with DFFF).
            if (out != nullptr) {
                out[o] = static_cast<char>(0xF0 | c >> 18);
                out[o + 1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
                out[o + 2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
                out[o + 3] = static_cast<char>(0x80 | (c & 0x3F));
            }
            o += 4;
        }
    }
    // The count is bytes of text only: no terminator is written or counted.
    return o;
}

namespace
{

// The warning recorded whenever a converted text is cut or finds no room in the caller's buffer.
constexpr int32_t kWarnCut = 70004;
// Every work buffer here holds kWork + 1 bytes: kWork of text and one for the terminator.
constexpr int64_t kWork = 1024;

// explicit_bzero is used rather than memset so the clearing cannot be dropped as a write to memory
// never read again; a null or empty block is skipped.
void wipe(void *p, size_t n)
{
    if (p != nullptr && n != 0)
        explicit_bzero(p, n);
}

// A UTF-16 text converted for a narrow call: a work buffer of its own, a
// heap block when longer. Both are wiped when it goes: some of these texts
// are passwords and PINs.
class Narrow
{
  public:
    // small is the longest text kept in small_, which always holds kWork + 1 bytes; a smaller
    // limit only sends shorter texts to the heap.
    explicit Narrow(int64_t small = kWork) : small_cap_(small) {}
    // All of small_ is wiped, not just the text, and the heap block over its whole capacity before
    // it is freed.
    ~Narrow()
    {
        wipe(small_, sizeof small_);
        if (heap_ != nullptr) {
            wipe(heap_, static_cast<size_t>(heap_cap_));
            di_free(&wpi_mem_mgmt, heap_);
        }
    }
    // Copying is refused so that a heap block has a single owner and is wiped and freed once.
    Narrow(const Narrow &) = delete;
    Narrow &operator=(const Narrow &) = delete;

    // 0, WPI_ERR_INVALID_PARAMETER for a text that is no UTF-16, WPI_ERR_OUT_OF_MEMORY without
    // memory.
    int32_t take(const void *w, int64_t bytes, int32_t code)
    {
        // bytes counts UTF-16 bytes, so it must be even; 0 is allowed and gives an empty text.
        if (bytes < 0 || bytes % 2 != 0)
            return WPI_ERR_INVALID_PARAMETER;
        // Every target needs whole characters: a lone surrogate is no text.
        const auto *units = static_cast<const uint8_t *>(w);
        // This counting pass checks surrogates for every code page and gives the UTF-8 size; need
        // < 0 means a lone surrogate.
        int64_t need = wpi_utf16_to_utf8(units, bytes / 2, nullptr);
        if (need < 0)
            return WPI_ERR_INVALID_PARAMETER;
        // For another code page, need is replaced by that page's byte count, and a text the
        // library cannot size is refused.
        if (code != PG_UTF8 &&
            (wv_get_utf16_to_local_byte_num(w, bytes, code, &need) != 0 || need < 0))
            return WPI_ERR_INVALID_PARAMETER;
        // The text goes to small_ when need fits small_cap_, else to a heap block of need + 1
        // bytes whose size is kept for the wipe; 3000 bytes with the default limit goes to the
        // heap.
        char *dst = small_;
        if (need > small_cap_) {
            heap_ = static_cast<char *>(di_malloc(&wpi_mem_mgmt, need + 1, __FILE__, __LINE__));
            if (heap_ == nullptr)
                return WPI_ERR_OUT_OF_MEMORY;
            heap_cap_ = need + 1;
            dst = heap_;
        }
        uint64_t chars = 0;
        int64_t used = 0, written = 0;
        // UTF-8 uses this file's converter; other pages use the library, skipped for empty input
        // so written stays 0 and the text is empty.
        if (code == PG_UTF8)
            written = wpi_utf16_to_utf8(units, bytes / 2, dst);
        else if (bytes != 0 &&
                 wv_Utf16ToLocal(w, bytes, code, dst, need, &chars, &used, &written) != 0)
            return WPI_ERR_INVALID_PARAMETER;
        // Both buffers have a byte past need for this terminator, so text() is a C string while
        // len() gives its byte length.
        dst[written] = '\0';
        text_ = dst;
        len_ = written;
        return 0;
    }
    const char *text() const { return text_; }
    int64_t len() const { return len_; }

  private:
    int64_t small_cap_;
    char small_[kWork + 1] = {};
    char *heap_ = nullptr;
    int64_t heap_cap_ = 0;
    // text_ starts as an empty literal, so text() is never null even before a successful take.
    const char *text_ = "";
    int64_t len_ = 0;
};

// The byte length of a UTF-16 text up to its 16-bit zero.
int64_t wide_len(const void *w)
{
    return static_cast<int64_t>(wv_mb_len(static_cast<const char *>(w), 1));
}

// A narrow text into a UTF-16 buffer of cap bytes, terminator included.
// *full gets the UTF-16 length of the whole text. 1 when the text did not
// fit whole, 0 when it did, WPI_ERR_STRING_INCOMPLETE when it does not convert.
int32_t to_wide(const char *src, int64_t len, int32_t code, void *buf, int64_t cap, int64_t *full)
{
    // The full UTF-16 size is computed before any write, so callers can pass a null buffer just to
    // learn the length.
    int64_t need = 0;
    if (wv_get_local_to_utf16_byte_num(src, len, code, &need) != 0)
        return WPI_ERR_STRING_INCOMPLETE;
    *full = need;
    // A null buffer only reports the length: 0 is returned and nothing is written.
    if (buf == nullptr)
        return 0;
    auto *out = static_cast<uint8_t *>(buf);
    // Whole 16-bit units only: an odd length leaves its last byte alone.
    const int64_t room = cap >= 2 ? ((cap - 2) & ~int64_t(1)) : 0;
    int64_t written = 0;
    int32_t rc = 0;
    // Example: cap 7 gives room (7 - 2) & ~1 = 4, two units of text, with bytes 4 and 5 for the
    // terminator and byte 6 untouched; cap 2 gives room 0 and only the terminator.
    if (room > 0 && len > 0) {
        uint64_t chars = 0;
        int64_t used = 0;
        rc = wv_LocalToUtf16(src, len, code, out, room, &chars, &used, &written);
        // A full output is an expected cut, not an error: written then holds what fit, and the cut
        // is reported below.
        if (rc != 0 && rc != WV_CP_OUT_FULL)
            return WPI_ERR_STRING_INCOMPLETE;
    }
    // The terminator is written even when nothing converted; a one-byte buffer gets a single zero
    // byte.
    if (cap >= 2) {
        out[written] = 0;
        out[written + 1] = 0;
    } else if (cap == 1) {
        out[0] = 0;
    }
    // Comparing written with the full size is what flags a cut; an empty text gives 0 whatever the
    // capacity.
    return written < need ? 1 : 0;
}

// Each record carries the language and code page the caller takes from the handle's connection or
// environment.
void add(wpi_diag *d, int32_t code, int32_t language, int32_t local_code)
{
    wpi_diag_add_rec(d, code, -1, -1, nullptr, language, local_code);
}

} // namespace

// ---- The shared routines -----------------------------------------------------------------------

int32_t wpi_clear_diag_info(int32_t kind, void *handle)
{
    // Kinds 1 to 5 and the object-descriptor kind are accepted, and the handle's tag must match
    // its kind; -2 marks a bad handle, and the callers here turn any negative into
    // WSQL_INVALID_HANDLE.
    if (handle == nullptr || ((kind < 1 || kind > 5) && kind != WPI_HANDLE_OBJDESC) ||
        hhead_magic_valid(handle, kind) == 0)
        return -2;
    switch (kind) {
    case WPI_HANDLE_OBJDESC:
        wpi_diag_clear(&static_cast<wpi_objdesc *>(handle)->diag);
        break;
    case WSQL_HANDLE_ENV:
        wpi_diag_clear(&static_cast<wpi_env *>(handle)->diag);
        break;
    case WSQL_HANDLE_DBC:
        wpi_diag_clear(&static_cast<wpi_con *>(handle)->diag);
        break;
    case WSQL_HANDLE_STMT:
        wpi_diag_clear(&static_cast<wpi_stmt *>(handle)->diag);
        break;
    case WSQL_HANDLE_DESC:
        wpi_diag_clear(&static_cast<wpi_desc *>(handle)->diag);
        break;
    // Any accepted kind not named above lands here, and its handle is read as a LOB locator.
    default:
        wpi_diag_clear(&static_cast<wpi_lob *>(handle)->diag);
        break;
    }
    return 0;
}

void wpi_add_diag_info(int32_t kind, void *handle, int32_t code)
{
    // Unlike the clear routine, a null handle or an unknown kind is ignored without a result, as
    // there is nothing to report it through.
    if (handle == nullptr || ((kind < 1 || kind > 5) && kind != WPI_HANDLE_OBJDESC))
        return;
    switch (kind) {
    case WPI_HANDLE_OBJDESC: {
        // The narrow object calls take any pointer: the tag is checked here.
        if (hhead_magic_valid(handle, kind) == 0)
            return;
        auto *d = static_cast<wpi_objdesc *>(handle);
        const wpi_con *c = wpi_objdesc_con(d);
        // An object descriptor without a connection gives its record language 0 and code page 0;
        // descriptors below do the same.
        add(&d->diag, code, c != nullptr ? c->language : 0, c != nullptr ? c->local_code : 0);
        break;
    }
    case WSQL_HANDLE_ENV: {
        auto *e = static_cast<wpi_env *>(handle);
        add(&e->diag, code, e->language, e->local_code);
        break;
    }
    case WSQL_HANDLE_DBC: {
        auto *c = static_cast<wpi_con *>(handle);
        add(&c->diag, code, c->language, c->local_code);
        break;
    }
    case WSQL_HANDLE_STMT: {
        auto *s = static_cast<wpi_stmt *>(handle);
        // A statement's language and code page come from its connection through con.
        add(&s->diag, code, s->con->language, s->con->local_code);
        break;
    }
    case WSQL_HANDLE_DESC: {
        auto *d = static_cast<wpi_desc *>(handle);
        const wpi_con *c = wpi_desc_con(d);
        add(&d->diag, code, c != nullptr ? c->language : 0, c != nullptr ? c->local_code : 0);
        break;
    }
    default: {
        auto *l = static_cast<wpi_lob *>(handle);
        add(&l->diag, code, l->con->language, l->con->local_code);
        break;
    }
    }
}

int32_t wpi_get_local_coding(int32_t kind, const void *handle)
{
    // 0 is the answer for a null handle, an unknown kind or an object descriptor whose tag does
    // not match, and callers pass it on as the code page.
    if (handle == nullptr)
        return 0;
    switch (kind) {
    case WSQL_HANDLE_ENV:
        return static_cast<const wpi_env *>(handle)->local_code;
    case WSQL_HANDLE_DBC:
        return static_cast<const wpi_con *>(handle)->local_code;
    case WSQL_HANDLE_STMT:
        return static_cast<const wpi_stmt *>(handle)->con->local_code;
    case WSQL_HANDLE_DESC: {
        const wpi_con *c = wpi_desc_con(static_cast<const wpi_desc *>(handle));
        return c != nullptr ? c->local_code : 0;
    }
    case WSQL_HANDLE_LOB_LOCATOR:
        return static_cast<const wpi_lob *>(handle)->con->local_code;
    case WPI_HANDLE_OBJDESC: {
        if (hhead_magic_valid(handle, kind) == 0)
            return 0;
        const wpi_con *c = wpi_objdesc_con(static_cast<const wpi_objdesc *>(handle));
        return c != nullptr ? c->local_code : 0;
    }
    default:
        return 0;
    }
}

// ---- SQL text ----------------------------------------------------------------------------------

namespace
{

template <typename Narrow_call>
int16_t sql_twin(dhstmt h, const uint16_t *sql, int32_t length, Narrow_call narrow)
{
    // A null text goes straight to the narrow call as null, so that call makes its own answer for
    // it.
    if (sql == nullptr)
        return narrow(h, nullptr);
    // Clearing first also checks the handle, and the records added below belong to this call only.
    if (wpi_clear_diag_info(WSQL_HANDLE_STMT, h) < 0)
        return WSQL_INVALID_HANDLE;
    auto *stmt = static_cast<wpi_stmt *>(h);
    // length counts UTF-16 bytes; zero and negatives other than WSQL_NTS are refused here, while
    // an odd length is refused by take.
    if (length != WSQL_NTS && length <= 0) {
        wpi_add_diag_info(WSQL_HANDLE_STMT, h, WPI_ERR_BUFFER_LEN);
        return WSQL_ERROR;
    }
    const int64_t bytes = length == WSQL_NTS ? wide_len(sql) : length;
    Narrow text;
    // SQL text always becomes UTF-8, whatever the statement's own code page.
    int32_t rc = text.take(sql, bytes, PG_UTF8);
    if (rc < 0) {
        wpi_add_diag_info(WSQL_HANDLE_STMT, h, rc);
        return WSQL_ERROR;
    }
    // The statement is switched to UTF-8 only for the narrow call so it reads the converted text
    // in the page it was written in, then its own page is restored.
    const int32_t saved = stmt->local_code;
    stmt->local_code = PG_UTF8;
    const int16_t r = narrow(h, text.text());
    stmt->local_code = saved;
    return r;
}

} // namespace

// Both SQL twins share sql_twin and differ only in the narrow call they pass.
WV_EXPORT int16_t wpi_exec_directW(dhstmt stmt, const uint16_t *sql, int32_t length)
{
    return wpi_entry<void, 0>("wpi_exec_directW", nullptr, wpi_no_args, [&]() -> int16_t {
        return sql_twin(stmt, sql, length,
                        [](dhstmt s, const char *t) { return wpi_exec_direct(s, t); });
    });
}

WV_EXPORT int16_t wpi_prepareW(dhstmt stmt, const uint16_t *sql, int32_t length)
{
    return wpi_entry<void, 0>("wpi_prepareW", nullptr, wpi_no_args, [&]() -> int16_t {
        return sql_twin(stmt, sql, length,
                        [](dhstmt s, const char *t) { return wpi_prepare(s, t); });
    });
}

// ---- Connections -------------------------------------------------------------------------------

WV_EXPORT int16_t wpi_loginW(dhcon h, const uint16_t *server, const uint16_t *user,
                             const uint16_t *password)
{
    return wpi_entry<void, 0>("wpi_loginW", nullptr, wpi_no_args, [&]() -> int16_t {
        // If any of the three texts is null, all three go as null to the narrow call, which
        // answers for the missing arguments.
        if (server == nullptr || user == nullptr || password == nullptr)
            return wpi_login(h, nullptr, nullptr, nullptr);
        if (wpi_clear_diag_info(WSQL_HANDLE_DBC, h) < 0)
            return WSQL_INVALID_HANDLE;
        // Login texts use the connection's own code page, unlike SQL text, which goes as UTF-8.
        const int32_t code = static_cast<wpi_con *>(h)->local_code;
        // Each holder sends texts over 512 bytes to the heap, and all three wipe their copies on
        // return, which covers the password.
        Narrow s(512), u(512), p(512);
        // Conversion stops at the first failure, and that code is the one recorded.
        int32_t rc = s.take(server, wide_len(server), code);
        if (rc == 0)
            rc = u.take(user, wide_len(user), code);
        if (rc == 0)
            rc = p.take(password, wide_len(password), code);
        if (rc < 0) {
            wpi_add_diag_info(WSQL_HANDLE_DBC, h, rc);
            return WSQL_ERROR;
        }
        return wpi_login(h, s.text(), u.text(), p.text());
    });
}

namespace
{

// Connection attributes whose set values are UTF-16 texts to convert; any other attribute and its
// value pass to the narrow call untouched.
bool text_set_attr(int32_t a)
{
    switch (a) {
    case 12354:
    case 12357:
    case 12401:
    case 12402:
    case 12405:
    case 12406:
    case 12415:
    case 12429:
        return true;
    default:
        return false;
    }
}

// Connection attributes whose read values are texts; this list differs from the set list, and
// other attributes are read by the narrow call straight into the caller's buffer.
bool text_get_attr(int32_t a)
{
    switch (a) {
    case 109:
    case 12352:
    case 12354:
    case 12355:
    case 12356:
    case 12357:
    case 12400:
    case 12401:
    case 12405:
    case 12416:
    case 12417:
    case 12430:
        return true;
    default:
        return false;
    }
}

// The output pattern: a narrow text of the handle (kind, handle) into the
// caller's UTF-16 buffer, its full length through set_len. The narrow
// result, or 1 with warning 70004 when the text was cut or the buffer has
// no room for any.
template <typename SetLen>
int16_t put_text(int32_t kind, void *h, int16_t narrow_rc, const char *text, int32_t code,
                 void *buf, int64_t cap, SetLen set_len, bool warn)
{
    // The buffer reaches to_wide only with more than 2 bytes, room for a unit besides the
    // terminator; otherwise only the full length is computed.
    int64_t full = 0;
    const int32_t cut = to_wide(text, static_cast<int64_t>(strlen(text)), code,
                                cap > 2 ? buf : nullptr, cap, &full);
    if (cut < 0) {
        wpi_add_diag_info(kind, h, cut);
        return WSQL_ERROR;
    }
    // The full length is reported before any warning, so a caller can size a second call.
    set_len(full);
    // With 1 or 2 bytes the buffer gets only zero bytes, and when warn is set the cut warning is
    // recorded even for an empty text.
    if (cap <= 2 && buf != nullptr) {
        if (cap >= 1)
            static_cast<uint8_t *>(buf)[0] = 0;
        if (cap == 2)
            static_cast<uint8_t *>(buf)[1] = 0;
        if (!warn)
            return narrow_rc;
        wpi_add_diag_info(kind, h, kWarnCut);
        return WSQL_SUCCESS_WITH_INFO;
    }
    // cut is 1 when the whole text did not fit; with warn false the narrow result is returned as
    // it is.
    if (cut == 1 && warn) {
        wpi_add_diag_info(kind, h, kWarnCut);
        return WSQL_SUCCESS_WITH_INFO;
    }
    return narrow_rc;
}

} // namespace

WV_EXPORT int16_t wpi_set_con_attrW(dhcon h, int32_t attribute, void *value, int32_t length)
{
    return wpi_entry<void, 0>("wpi_set_con_attrW", nullptr, wpi_no_args, [&]() -> int16_t {
        // A null value passes untouched too, so the narrow call answers for it.
        if (!text_set_attr(attribute) || value == nullptr)
            return wpi_set_con_attr(h, attribute, value, length);
        if (wpi_clear_diag_info(WSQL_HANDLE_DBC, h) < 0)
            return WSQL_INVALID_HANDLE;
        // length is in UTF-16 bytes; WSQL_NTS measures up to the 16-bit zero.
        const int64_t bytes = length == WSQL_NTS ? wide_len(value) : length;
        Narrow t;
        int32_t rc = t.take(value, bytes, static_cast<wpi_con *>(h)->local_code);
        if (rc < 0) {
            wpi_add_diag_info(WSQL_HANDLE_DBC, h, rc);
            return WSQL_ERROR;
        }
        // The narrow call gets the converted byte length, not the caller's UTF-16 length.
        return wpi_set_con_attr(h, attribute, const_cast<char *>(t.text()),
                                static_cast<int32_t>(t.len()));
    });
}

WV_EXPORT int16_t wpi_get_con_attrW(dhcon h, int32_t attribute, void *buffer, int32_t buffer_len,
                                    int32_t *length)
{
    return wpi_entry<void, 0>("wpi_get_con_attrW", nullptr, wpi_no_args, [&]() -> int16_t {
        if (wpi_clear_diag_info(WSQL_HANDLE_DBC, h) < 0)
            return WSQL_INVALID_HANDLE;
        // This attribute is refused for a buffer under 6 bytes before the narrow call is made.
        if (attribute == 12430 && buffer_len < 6) {
            wpi_add_diag_info(WSQL_HANDLE_DBC, h, WPI_ERR_BUFFER_SHORT);
            return WSQL_ERROR;
        }
        if (!text_get_attr(attribute))
            return wpi_get_con_attr(h, attribute, buffer, buffer_len, length);
        // The narrow value is read into a work buffer first and only then converted into the
        // caller's buffer.
        char local[kWork + 1] = {};
        int32_t local_len = 0;
        const int16_t r = wpi_get_con_attr(h, attribute, local, sizeof local, &local_len);
        // A failed narrow call returns as it is; with a null buffer the narrow result is returned
        // without converting anything.
        if ((r != WSQL_SUCCESS && r != WSQL_SUCCESS_WITH_INFO) || buffer == nullptr)
            return r;
        return put_text(
            WSQL_HANDLE_DBC, h, r, local, static_cast<wpi_con *>(h)->local_code, buffer, buffer_len,
            [&](int64_t n) {
                if (length != nullptr)
                    *length = static_cast<int32_t>(n);
            },
            true);
    });
}

// ---- Diagnostics -------------------------------------------------------------------------------

WV_EXPORT int16_t wpi_get_diag_recW(int16_t kind, void *h, int16_t rec_number, int32_t *native,
                                    uint16_t *message, int16_t buffer_length, int16_t *text_length)
{
    return wpi_entry<void, 0>("wpi_get_diag_recW", nullptr, wpi_no_args, [&]() -> int16_t {
        // The message is read narrow into the work buffer, then converted in the code page of the
        // handle's kind.
        char local[kWork + 1] = {};
        int16_t local_len = 0;
        const int16_t r =
            wpi_get_diag_rec(kind, h, rec_number, native, reinterpret_cast<uint8_t *>(local),
                             static_cast<int16_t>(sizeof local), &local_len);
        if (r != WSQL_SUCCESS && r != WSQL_SUCCESS_WITH_INFO)
            return r;
        int64_t full = 0;
        const int32_t code = wpi_get_local_coding(kind, h);
        // A null message buffer is taken as capacity 0, so only the length is computed.
        const int64_t cap = message != nullptr ? buffer_length : 0;
        // If the message does not convert, text_length is left unset and the narrow result is
        // returned.
        if (to_wide(local, static_cast<int64_t>(strlen(local)), code, message, cap, &full) < 0)
            return r;
        if (text_length != nullptr)
            *text_length = static_cast<int16_t>(full);
        return r;
    });
}

WV_EXPORT int16_t wpi_get_diag_fieldW(int16_t kind, void *h, int16_t rec_number, int16_t diag_id,
                                      void *value, int64_t buffer_length, int64_t *text_length)
{
    return wpi_entry<void, 0>("wpi_get_diag_fieldW", nullptr, wpi_no_args, [&]() -> int16_t {
        // Only kinds 1 to 5 with a matching tag are served here; object descriptors are not.
        if (h == nullptr || kind < 1 || kind > 5 || hhead_magic_valid(h, kind) == 0)
            return WSQL_INVALID_HANDLE;
        // Only these four fields are texts; every other field goes to the narrow call untouched.
        const bool text = diag_id == WSQL_DIAG_PRINT_INFO || diag_id == WSQL_DIAG_EXPLAIN ||
                          diag_id == WSQL_DIAG_SERVER_STAT || diag_id == WSQL_DIAG_MESSAGE_TEXT;
        if (!text)
            return wpi_get_diag_field(kind, h, rec_number, diag_id, value, buffer_length,
                                      text_length);
        // The whole text whatever its length: asked for its length first.
        int64_t need = 0;
        // The first narrow call, with a null buffer, only asks the text's length; a negative
        // length is taken as 0.
        int16_t r = wpi_get_diag_field(kind, h, rec_number, diag_id, nullptr, 0, &need);
        if (r != WSQL_SUCCESS && r != WSQL_SUCCESS_WITH_INFO)
            return r;
        if (need < 0)
            need = 0;
        char small[kWork + 1] = {};
        char *local = small;
        // Example: need 3000 gives a heap buffer of 3001 bytes, and the second call is told that
        // size; up to kWork the stack buffer is used.
        if (need > kWork) {
            local = static_cast<char *>(di_malloc(&wpi_mem_mgmt, need + 1, __FILE__, __LINE__));
            if (local == nullptr) {
                wpi_add_diag_info(kind, h, WPI_ERR_OUT_OF_MEMORY);
                return WSQL_ERROR;
            }
        }
        int64_t got = 0;
        r = wpi_get_diag_field(kind, h, rec_number, diag_id, local,
                               need > kWork ? need + 1 : kWork + 1, &got);
        // out starts as the narrow result, so a failed read or a null value returns it unchanged,
        // and the heap block is freed on every path after its allocation.
        int16_t out = r;
        if ((r == WSQL_SUCCESS || r == WSQL_SUCCESS_WITH_INFO) && value != nullptr) {
            out = put_text(
                kind, h, r, local, wpi_get_local_coding(kind, h), value, buffer_length,
                [&](int64_t n) {
                    if (text_length != nullptr)
                        *text_length = n;
                },
                true);
        }
        if (local != small)
            di_free(&wpi_mem_mgmt, local);
        return out;
    });
}

// ---- Columns -----------------------------------------------------------------------------------

WV_EXPORT int16_t wpi_desc_columnW(dhstmt h, int16_t column, uint16_t *name, int16_t buffer_len,
                                   int16_t *name_len, int16_t *type, uint64_t *size,
                                   int16_t *digits, int16_t *nullable)
{
    return wpi_entry<void, 0>("wpi_desc_columnW", nullptr, wpi_no_args, [&]() -> int16_t {
        char local[kWork + 1] = {};
        int16_t local_len = 0;
        // The column name is read narrow, then converted; the type, size, digits and nullable
        // outputs are written by the narrow call directly.
        const int16_t r = wpi_desc_column(h, column, reinterpret_cast<uint8_t *>(local),
                                          static_cast<int16_t>(sizeof local), &local_len, type,
                                          size, digits, nullable);
        if (r != WSQL_SUCCESS && r != WSQL_SUCCESS_WITH_INFO)
            return r;
        int64_t full = 0;
        const int32_t code = wpi_get_local_coding(WSQL_HANDLE_STMT, h);
        // A null name gives capacity 0, so only the length is computed.
        const int32_t cut = to_wide(local, static_cast<int64_t>(strlen(local)), code, name,
                                    name != nullptr ? buffer_len : 0, &full);
        if (cut < 0) {
            wpi_add_diag_info(WSQL_HANDLE_STMT, h, cut);
            return WSQL_ERROR;
        }
        if (name_len != nullptr)
            *name_len = static_cast<int16_t>(full);
        // full and buffer_len are both bytes and 2 is the terminator: buffer_len 10 with full 10
        // gives 8 < 10, a cut, so the warning is added.
        if (name != nullptr && buffer_len - 2 < full) {
            wpi_add_diag_info(WSQL_HANDLE_STMT, h, kWarnCut);
            return WSQL_SUCCESS_WITH_INFO;
        }
        return r;
    });
}

WV_EXPORT int16_t wpi_col_attrW(dhstmt h, uint16_t column, uint16_t field, void *buffer,
                                int16_t buffer_len, int16_t *text_len, int64_t *num)
{
    // Field numbers whose values are texts; text is computed before the entry call and read inside
    // it by reference.
    const bool text = (field >= 14 && field <= 18) || field == 22 || field == 23 ||
                      (field >= 27 && field <= 29) || field == 1011;
    return wpi_entry<void, 0>("wpi_col_attrW", nullptr, wpi_no_args, [&]() -> int16_t {
        if (!text)
            return wpi_col_attr(h, column, field, buffer, buffer_len, text_len, num);
        // The diagnostics are cleared only on the text path; the other path returns before this.
        if (wpi_clear_diag_info(WSQL_HANDLE_STMT, h) < 0)
            return WSQL_INVALID_HANDLE;
        char local[kWork + 1] = {};
        int16_t local_len = 0;
        const int16_t r = wpi_col_attr(h, column, field, local, static_cast<int16_t>(sizeof local),
                                       &local_len, num);
        if ((r != WSQL_SUCCESS && r != WSQL_SUCCESS_WITH_INFO) || buffer == nullptr)
            return r;
        return put_text(
            WSQL_HANDLE_STMT, h, r, local, wpi_get_local_coding(WSQL_HANDLE_STMT, h), buffer,
            buffer_len,
            [&](int64_t n) {
                if (text_len != nullptr)
                    *text_len = static_cast<int16_t>(n);
            },
            true);
    });
}

// ---- LOB text ----------------------------------------------------------------------------------

namespace
{

// The read twins all come here; wpi_lob_readW and wpi_lob_readW2 pass null for bytes, and only
// wpi_lob_readW3 passes an output for it.
int16_t lob_read(void *h, uint64_t start, int16_t ctype, int64_t count, void *buffer,
                 int64_t buffer_length, int64_t *units, int64_t *bytes)
{
    return wpi_entry<wpi_lob, WPI_CLEARS>("wpi_lob_readW", h, wpi_no_args, [&](wpi_lob *lob) {
        return wpi_lob_read_inner(lob, start, ctype, count, buffer, buffer_length, units, bytes, 1);
    });
}

// wpi_lob_writeW and wpi_lob_writeW2 both call this with the same arguments.
int16_t lob_write(void *h, uint64_t start, int16_t ctype, const void *data, uint64_t length,
                  uint64_t *units)
{
    return wpi_entry<wpi_lob, WPI_CLEARS>("wpi_lob_writeW", h, wpi_no_args, [&](wpi_lob *lob) {
        return wpi_lob_write_inner(lob, start, ctype, data, length, units, 1);
    });
}

} // namespace

WV_EXPORT int16_t wpi_lob_readW(dhloblctr lob, uint64_t start, int16_t ctype, int64_t count,
                                void *buffer, int64_t buffer_length, int64_t *units_read)
{
    return lob_read(lob, start, ctype, count, buffer, buffer_length, units_read, nullptr);
}

WV_EXPORT int16_t wpi_lob_readW2(dhloblctr lob, uint64_t start, int16_t ctype, int64_t count,
                                 void *buffer, int64_t buffer_length, int64_t *units_read)
{
    return lob_read(lob, start, ctype, count, buffer, buffer_length, units_read, nullptr);
}

WV_EXPORT int16_t wpi_lob_readW3(dhloblctr lob, uint64_t start, int16_t ctype, int64_t count,
                                 void *buffer, int64_t buffer_length, int64_t *units_read,
                                 int64_t *bytes_written)
{
    return lob_read(lob, start, ctype, count, buffer, buffer_length, units_read, bytes_written);
}

WV_EXPORT int16_t wpi_lob_writeW(dhloblctr lob, uint64_t start, int16_t ctype, const void *data,
                                 uint64_t length, uint64_t *units_written)
{
    return lob_write(lob, start, ctype, data, length, units_written);
}

WV_EXPORT int16_t wpi_lob_writeW2(dhloblctr lob, uint64_t start, int16_t ctype, const void *data,
                                  uint64_t length, uint64_t *units_written)
{
    return lob_write(lob, start, ctype, data, length, units_written);
}

// ---- BFILE names -------------------------------------------------------------------------------
//
// The names go straight between UTF-16 and the server's code page.

namespace
{

// BFILE records take language and code page from the BFILE's connection.
void bfile_rec(wpi_bfile *b, int32_t code)
{
    wpi_diag_add_rec(&b->diag, code, -1, -1, nullptr, b->con->language, b->con->local_code);
}

// One name into its field of cap bytes (terminator included): 0 or WPI_ERR_INVALID_PARAMETER.
int32_t take_name(const uint16_t *w, int32_t len, int32_t code, char *field, size_t cap)
{
    // A null pointer counts as length 0, which leaves the field as it is.
    const int64_t bytes = w == nullptr ? 0 : len == WSQL_NTS ? wide_len(w) : len;
    if (bytes == 0)
        return 0;
    // Negative lengths other than WSQL_NTS are refused.
    if (bytes < 0)
        return WPI_ERR_INVALID_PARAMETER;
    Narrow n;
    // The converted name must fit with its terminator, at most cap - 1 bytes of text; a longer
    // name is refused, never cut.
    if (n.take(w, bytes, code) < 0 || n.len() > static_cast<int64_t>(cap) - 1)
        return WPI_ERR_INVALID_PARAMETER;
    memcpy(field, n.text(), static_cast<size_t>(n.len()));
    field[n.len()] = '\0';
    return 0;
}

} // namespace

WV_EXPORT int16_t wpi_bfile_constructW(dhbfile h, const uint16_t *dir, int32_t dir_len,
                                       const uint16_t *file, int32_t file_len)
{
    return wpi_entry<wpi_bfile, WPI_CLEARS>(
        "wpi_bfile_constructW", h, wpi_no_args, [&](wpi_bfile *b) -> int16_t {
            // A BFILE filled from a column (it has an id) keeps its
            // names: it cannot be rebuilt.
            if (b->id != 0) {
                bfile_rec(b, WPI_ERR_HANDLE_STATE);
                return WSQL_ERROR;
            }
            // Both names are cleared before conversion, so a null or empty argument leaves an
            // empty name.
            b->dir[0] = '\0';
            b->name[0] = '\0';
            // Names convert to the server's code page, not the connection's local one.
            const int32_t code = b->con->cnvt_info.svr_code;
            int32_t rc = take_name(dir, dir_len, code, b->dir, sizeof b->dir);
            if (rc == 0)
                rc = take_name(file, file_len, code, b->name, sizeof b->name);
            if (rc < 0) {
                // The directory may already hold a new name when the file name fails; both are
                // cleared so no half-built pair is left.
                b->dir[0] = '\0';
                b->name[0] = '\0';
                bfile_rec(b, rc);
                return WSQL_ERROR;
            }
            return WSQL_SUCCESS;
        });
}

WV_EXPORT int16_t wpi_bfile_get_nameW(dhbfile h, uint16_t *dir, int32_t dir_cap, int32_t *dir_len,
                                      uint16_t *file, int32_t file_cap, int32_t *file_len)
{
    return wpi_entry<wpi_bfile, WPI_CLEARS>(
        "wpi_bfile_get_nameW", h, wpi_no_args, [&](wpi_bfile *b) -> int16_t {
            // Together these tests require both buffers to be non-null with at least 2 bytes each.
            if ((dir == nullptr && dir_cap != 0) || (file == nullptr && file_cap != 0) ||
                dir_cap < 2 || file_cap < 2) {
                bfile_rec(b, WPI_ERR_INVALID_PARAMETER);
                return WSQL_ERROR;
            }
            const int32_t code = b->con->cnvt_info.svr_code;
            const char *texts[2] = {b->dir, b->name};
            const size_t caps[2] = {sizeof b->dir, sizeof b->name};
            uint16_t *bufs[2] = {dir, file};
            const int32_t lens[2] = {dir_cap, file_cap};
            int32_t *outs[2] = {dir_len, file_len};
            int64_t full[2] = {0, 0};
            // Both full lengths are computed before anything is written, so a name that does not
            // convert leaves every output untouched.
            for (int i = 0; i < 2; ++i)
                if (to_wide(texts[i], static_cast<int64_t>(strnlen(texts[i], caps[i] - 1)), code,
                            nullptr, 0, &full[i]) < 0) {
                    bfile_rec(b, WPI_ERR_STRING_INCOMPLETE);
                    return WSQL_ERROR;
                }
            // Lengths are reported before conversion, so they are set even when a name is then
            // cut.
            for (int i = 0; i < 2; ++i)
                if (outs[i] != nullptr)
                    *outs[i] = static_cast<int32_t>(full[i]);
            bool warned = false;
            // Each name that is cut, or meets a 2-byte buffer, adds its own warning record, so one
            // call can add two.
            for (int i = 0; i < 2; ++i) {
                int64_t n = 0;
                const int32_t cut =
                    to_wide(texts[i], static_cast<int64_t>(strnlen(texts[i], caps[i] - 1)), code,
                            bufs[i], lens[i], &n);
                // A buffer of 2 bytes holds the empty text only: warned even
                // for an empty name, as the narrow calls do.
                if (cut == 1 || lens[i] == 2) {
                    bfile_rec(b, kWarnCut);
                    warned = true;
                }
            }
            return warned ? WSQL_SUCCESS_WITH_INFO : WSQL_SUCCESS;
        });
}

// ---- Descriptor fields and records, cursor names -----------------------------------------------

namespace
{

// The descriptor fields a twin converts: the names and texts a narrow call
// holds in the connection's code page, the literals and the datetime
// formats.
bool desc_text_field(int16_t field, bool setting)
{
    switch (field) {
    case 1000:
    case 1011:
    case 10010:
        return true;
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 22:
    case 23:
    case 27:
    case 28:
    case 29:
        // These fields are converted on reads only; setting them goes to the narrow call
        // untouched.
        return !setting;
    default:
        return false;
    }
}

// A UTF-16 input of length bytes (WSQL_NTS: up to its 16-bit zero) in the
// handle's code page: 0, or the code of a text that does not convert.
int32_t take_input(Narrow &t, int32_t kind, void *h, const void *w, int64_t length)
{
    // The code page is the one wpi_get_local_coding gives for this kind and handle.
    const int64_t bytes = length == WSQL_NTS ? wide_len(w) : length;
    return t.take(w, bytes, wpi_get_local_coding(kind, h));
}

} // namespace

WV_EXPORT int16_t wpi_set_desc_fieldW(dhdesc h, uint16_t record, int16_t field, void *value,
                                      int32_t length)
{
    return wpi_entry<void, 0>("wpi_set_desc_fieldW", nullptr, wpi_no_args, [&]() -> int16_t {
        // A negative length other than WSQL_NTS is the narrow call's to
        // refuse.
        if (!desc_text_field(field, true) || value == nullptr || (length < 0 && length != WSQL_NTS))
            return wpi_set_desc_field(h, record, field, value, length);
        if (wpi_clear_diag_info(WSQL_HANDLE_DESC, h) < 0)
            return WSQL_INVALID_HANDLE;
        Narrow t;
        const int32_t rc = take_input(t, WSQL_HANDLE_DESC, h, value, length);
        // The narrow call takes an int32_t length, so a converted text longer than INT32_MAX is
        // refused rather than cut by the cast.
        if (rc < 0 || t.len() > INT32_MAX) {
            wpi_add_diag_info(WSQL_HANDLE_DESC, h, rc < 0 ? rc : WPI_ERR_INVALID_PARAMETER);
            return WSQL_ERROR;
        }
        return wpi_set_desc_field(h, record, field, const_cast<char *>(t.text()),
                                  static_cast<int32_t>(t.len()));
    });
}

WV_EXPORT int16_t wpi_get_desc_fieldW(dhdesc h, uint16_t record, int16_t field, void *value,
                                      int32_t buffer_len, int32_t *length)
{
    return wpi_entry<void, 0>("wpi_get_desc_fieldW", nullptr, wpi_no_args, [&]() -> int16_t {
        if (!desc_text_field(field, false))
            return wpi_get_desc_field(h, record, field, value, buffer_len, length);
        if (wpi_clear_diag_info(WSQL_HANDLE_DESC, h) < 0)
            return WSQL_INVALID_HANDLE;
        // Names hold at most 128 characters and formats less: the work
        // buffer takes any of them whole.
        char local[kWork + 1] = {};
        int32_t local_len = 0;
        const int16_t r = wpi_get_desc_field(h, record, field, local,
                                             static_cast<int32_t>(sizeof local), &local_len);
        if (r != WSQL_SUCCESS && r != WSQL_SUCCESS_WITH_INFO)
            return r;
        // With a null value only the converted length is reported, and a text that does not
        // convert is an error here.
        if (value == nullptr) {
            int64_t full = 0;
            if (to_wide(local, static_cast<int64_t>(strlen(local)),
                        wpi_get_local_coding(WSQL_HANDLE_DESC, h), nullptr, 0, &full) < 0) {
                wpi_add_diag_info(WSQL_HANDLE_DESC, h, WPI_ERR_STRING_INCOMPLETE);
                return WSQL_ERROR;
            }
            if (length != nullptr)
                *length = static_cast<int32_t>(full);
            return r;
        }
        return put_text(
            WSQL_HANDLE_DESC, h, r, local, wpi_get_local_coding(WSQL_HANDLE_DESC, h), value,
            buffer_len,
            [&](int64_t n) {
                if (length != nullptr)
                    *length = static_cast<int32_t>(n);
            },
            true);
    });
}

WV_EXPORT int16_t wpi_get_desc_recW(dhdesc h, uint16_t record, uint16_t *name, int16_t buffer_len,
                                    int16_t *name_len, int16_t *type, int16_t *subcode,
                                    int64_t *length, int16_t *precision, int16_t *scale,
                                    int16_t *nullable)
{
    return wpi_entry<void, 0>("wpi_get_desc_recW", nullptr, wpi_no_args, [&]() -> int16_t {
        char local[kWork + 1] = {};
        int16_t local_len = 0;
        // The name is read narrow; the type, subcode, length, precision, scale and nullable
        // outputs come straight from the narrow call.
        const int16_t r = wpi_get_desc_rec(h, record, reinterpret_cast<uint8_t *>(local),
                                           static_cast<int16_t>(sizeof local), &local_len, type,
                                           subcode, length, precision, scale, nullable);
        if (r != WSQL_SUCCESS && r != WSQL_SUCCESS_WITH_INFO)
            return r;
        int64_t full = 0;
        const int32_t code = wpi_get_local_coding(WSQL_HANDLE_DESC, h);
        const int32_t cut = to_wide(local, static_cast<int64_t>(strlen(local)), code, name,
                                    name != nullptr ? buffer_len : 0, &full);
        if (cut < 0) {
            wpi_add_diag_info(WSQL_HANDLE_DESC, h, cut);
            return WSQL_ERROR;
        }
        if (name_len != nullptr)
            *name_len = static_cast<int16_t>(full);
        // As in wpi_desc_columnW, the warning is added when the full name in bytes exceeds the
        // buffer less its terminator.
        if (name != nullptr && buffer_len - 2 < full) {
            wpi_add_diag_info(WSQL_HANDLE_DESC, h, kWarnCut);
            return WSQL_SUCCESS_WITH_INFO;
        }
        return r;
    });
}

WV_EXPORT int16_t wpi_set_cursor_nameW(dhstmt h, const uint16_t *name, int16_t length)
{
    return wpi_entry<void, 0>("wpi_set_cursor_nameW", nullptr, wpi_no_args, [&]() -> int16_t {
        // A null name, or a negative length other than WSQL_NTS, goes to the narrow call as null
        // with the given length, for its own answer.
        if (name == nullptr || (length < 0 && length != WSQL_NTS))
            return wpi_set_cursor_name(h, nullptr, length);
        if (wpi_clear_diag_info(WSQL_HANDLE_STMT, h) < 0)
            return WSQL_INVALID_HANDLE;
        Narrow t;
        const int32_t rc = take_input(t, WSQL_HANDLE_STMT, h, name, length);
        // The narrow call takes at most 128 bytes: a longer text is its
        // refusal too, never a cut name.
        if (rc < 0 || t.len() > INT16_MAX) {
            wpi_add_diag_info(WSQL_HANDLE_STMT, h, rc < 0 ? rc : WPI_ERR_INVALID_PARAMETER);
            return WSQL_ERROR;
        }
        // length was in UTF-16 bytes; the narrow call gets the converted byte count.
        return wpi_set_cursor_name(h, t.text(), static_cast<int16_t>(t.len()));
    });
}

WV_EXPORT int16_t wpi_get_cursor_nameW(dhstmt h, uint16_t *buffer, int16_t buffer_len,
                                       int16_t *name_len)
{
    return wpi_entry<void, 0>("wpi_get_cursor_nameW", nullptr, wpi_no_args, [&]() -> int16_t {
        char local[kWork + 1] = {};
        int16_t local_len = 0;
        // The narrow call fills the work buffer, which is then converted in the statement's code
        // page.
        const int16_t r =
            wpi_get_cursor_name(h, local, static_cast<int16_t>(sizeof local), &local_len);
        if (r != WSQL_SUCCESS && r != WSQL_SUCCESS_WITH_INFO)
            return r;
        int64_t full = 0;
        const int32_t code = wpi_get_local_coding(WSQL_HANDLE_STMT, h);
        const int32_t cut = to_wide(local, static_cast<int64_t>(strlen(local)), code, buffer,
                                    buffer != nullptr ? buffer_len : 0, &full);
        if (cut < 0) {
            wpi_add_diag_info(WSQL_HANDLE_STMT, h, cut);
            return WSQL_ERROR;
        }
        if (name_len != nullptr)
            *name_len = static_cast<int16_t>(full);
        // buffer_len and full are bytes; the warning is added once the full name and its
        // terminator exceed the buffer.
        if (buffer != nullptr && buffer_len - 2 < full) {
            wpi_add_diag_info(WSQL_HANDLE_STMT, h, kWarnCut);
            return WSQL_SUCCESS_WITH_INFO;
        }
        return r;
    });
}

// ---- Object descriptors ------------------------------------------------------------------------

WV_EXPORT int16_t wpi_get_obj_desc_attrW(dhobjdesc h, uint32_t field, uint16_t attribute,
                                         void *buffer, uint32_t buffer_length, int64_t *length)
{
    return wpi_entry<void, 0>("wpi_get_obj_desc_attrW", nullptr, wpi_no_args, [&]() -> int16_t {
        // The type's name and its schema are the texts; a NULL buffer or
        // none at all is the narrow call's answer.
        if ((attribute != WSQL_ATTR_OBJ_NAME && attribute != WSQL_ATTR_OBJ_SCHAME) ||
            buffer == nullptr || buffer_length == 0)
            return wpi_get_obj_desc_attr(h, field, attribute, buffer, buffer_length, length);
        // Names hold at most 128 characters: the work buffer takes them
        // whole.
        char local[kWork + 1] = {};
        int64_t local_len = 0;
        const int16_t r = wpi_get_obj_desc_attr(h, field, attribute, local,
                                                static_cast<uint32_t>(sizeof local), &local_len);
        if (r != WSQL_SUCCESS && r != WSQL_SUCCESS_WITH_INFO)
            return r;
        // The reported length is the full UTF-16 byte count, and a cut adds the warning to the
        // object descriptor's records.
        return put_text(
            WPI_HANDLE_OBJDESC, h, r, local, wpi_get_local_coding(WPI_HANDLE_OBJDESC, h), buffer,
            buffer_length,
            [&](int64_t n) {
                if (length != nullptr)
                    *length = n;
            },
            true);
    });
}
