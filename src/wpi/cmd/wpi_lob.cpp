// The LOB locator calls. A value held in row is read and changed in the
// locator's own copy (and written through to the server); an out-of-row
// value moves in pieces: lengths and reads go to the server the locator's
// statement ran on, writes and cuts to the primary.
#include <string.h>

#include "base/codec.h"
#include "wpi/wire/conn_int.h"
#include "wpi/conv/ctype2dtype.h"
#include "wpi/cmd/lob_call.h"
#include "wpi/conv/lob_inrow.h"
#include "wpi/wire/lob_msg.h"
#include "wpi/wire/round_trip.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_pub.h"
#include "wpi/core/wpi_trc_args.h"
#include "wv/wpi_lob.h"
#include "wv/wpi_mem_track.h"
#include "wv/wv_codepage.h"
#include "wv/wvrd.h"

namespace
{

// Implements the LOB locator calls: length, read, write, truncate, assign, compare, and adding a
// diagnostic record. A locator is usable for data only once bound. info.kind 1 means the value is
// held in info.inrow, and any other kind means the data moves through the server. Each server step
// runs through exchange, which takes a connection message buffer, lets a builder fill it, sends it
// with wpi_msg and hands the reply to a reader before the buffer is released. Reads and writes
// convert between the application's C type and the column type using zone information taken from
// the connection.
constexpr int32_t kIncomplete = 70012;
constexpr int64_t kWork = WPI_LOB_WORK_SIZE;
// Writes send binary data in pieces of at most kBinPiece bytes, and text in pieces of whole
// characters within kTextPiece bytes.
constexpr int64_t kBinPiece = 15360;
constexpr int64_t kTextPiece = 7680;

// Both calls on two locators check each as a locator handle.
bool is_locator(const void *h)
{
    // Checks the handle header's magic against the locator type. A null handle never passes.
    return h != nullptr && hhead_magic_valid(h, WSQL_HANDLE_LOB_LOCATOR) != 0;
}

// Negative codes return WSQL_ERROR. Positive ones, such as kIncomplete, return a
// WSQL_SUCCESS_WITH_INFO warning.
int16_t fail(wpi_lob *lob, int32_t code)
{
    wpi_diag_add_rec(&lob->diag, code, -1, -1, nullptr, lob->con->language, lob->con->local_code);
    return code < 0 ? WSQL_ERROR : WSQL_SUCCESS_WITH_INFO;
}

bool is_clob(const wpi_lob *lob)
{
    return lob->dtype.type == WPI_LOB_CLOB;
}

// sel 1 picks the standby server's information when the connection has one. Otherwise, and for any
// other sel, the primary's is used.
const con_svr_info *svr_of(const wpi_con *con, int32_t sel)
{
    return sel == 1 && con->standby_svr != nullptr ? con->standby_svr : con->svr;
}

// One exchange on a buffer of the connection; the builder filled it. A
// failure of the exchange is recorded on the locator.
template <class Build, class Read> int32_t exchange(wpi_lob *lob, Build build, Read read)
{
    // With no buffer nothing is built or sent, and WSQL_ERROR is returned.
    msgbuf *buf = wpi_alloc_con_msgbuf(lob->con);
    if (buf == nullptr)
        return fail(lob, WPI_ERR_OUT_OF_MEMORY);
    // The builder's code decides whether anything is sent, and a builder failure is recorded the
    // same way as a send failure.
    int32_t rc = build(buf);
    if (rc == WPI_CODE_OK)
        rc = wpi_msg(lob->con, buf);
    int32_t r;
    // Any negative code is recorded and turned into -1, so callers see -1 or the reader's own
    // result.
    if (rc < 0) {
        fail(lob, rc);
        r = -1;
    } else {
        r = read(buf);
    }
    // Released after the reader ran, so a reader may use pointers into the reply only until
    // exchange returns.
    wpi_release_con_msgbuf(lob->con, buf);
    return r;
}

// UTF-16 units in which every surrogate is one of a pair: the converter
// would otherwise write a lone one as a character of its own.
bool utf16_whole(const void *data, int64_t len)
{
    // Units are read in host byte order, and an odd trailing byte is not looked at because n
    // rounds down. Example: D83D DE00 is a pair and passes, DE00 alone fails, and D83D as the last
    // unit fails.
    const auto *p = static_cast<const uint8_t *>(data);
    const int64_t n = len / 2;
    for (int64_t i = 0; i < n; ++i) {
        uint16_t u;
        memcpy(&u, p + 2 * i, 2);
        if (u >= 0xDC00 && u <= 0xDFFF)
            return false;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= n)
                return false;
            uint16_t v;
            memcpy(&v, p + 2 * (i + 1), 2);
            if (v < 0xDC00 || v > 0xDFFF)
                return false;
            ++i;
        }
    }
    return true;
}

int16_t get_length(wpi_lob *lob, int64_t *length)
{
    if (lob->bound == 0)
        return fail(lob, WPI_ERR_HANDLE_STATE);
    if (length == nullptr)
        return fail(lob, WPI_ERR_NULL_POINTER);
    // A null value reports -1 without asking the server.
    if (lob->info.null_flag != 0) {
        *length = -1;
        return WSQL_SUCCESS;
    }
    // An in-row BLOB reports lob_len. An in-row CLOB counts the characters of inrow in the
    // server's code page.
    if (lob->info.kind == 1) {
        if (!is_clob(lob)) {
            *length = lob->info.lob_len;
            return WSQL_SUCCESS;
        }
        int64_t chars = 0, bytes = 0;
        wpi_cacl_chars(reinterpret_cast<const char *>(lob->info.inrow), lob->info.inrow_len,
                       lob->con->cnvt_info.svr_code, &chars, &bytes);
        *length = chars;
        return WSQL_SUCCESS;
    }
    // An out-of-row length is asked for only until len_known says lob_len holds it.
    if (lob->len_known != 0) {
        *length = lob->info.lob_len;
        return WSQL_SUCCESS;
    }
    const int32_t clob = is_clob(lob) ? 1 : 0;
    int32_t r = exchange(
        lob, [&](msgbuf *b) { return wpi_req_get_lob_len(lob, b, clob); },
        [&](msgbuf *b) { return wpi_resp_get_lob_len(lob, b); });
    // Only 0 and 1 pass; a 1 is returned as is, after lob_len is given.
    if (r != 0 && r != 1)
        return WSQL_ERROR;
    *length = lob->info.lob_len;
    return static_cast<int16_t>(r);
}

// The truncation is always sent to the server first. Only after it succeeds is an in-row copy cut
// to length, or an out-of-row lob_len set from the reply.
int16_t truncate(wpi_lob *lob, uint64_t length, uint64_t *new_length)
{
    if (lob->bound == 0)
        return fail(lob, WPI_ERR_HANDLE_STATE);
    if (length > static_cast<uint64_t>(INT64_MAX))
        return fail(lob, WPI_ERR_DESC_INDEX);
    const int32_t clob = is_clob(lob) ? 1 : 0;
    int64_t reported = -1;
    int32_t r = exchange(
        lob,
        [&](msgbuf *b) {
            int32_t rc = wpi_req_lob_trunc(lob, b, static_cast<int64_t>(length), clob);
            return rc;
        },
        [&](msgbuf *b) { return wpi_resp_lob_trunc(lob, b, &reported); });
    // Codes other than 0 and 1: negative ones become WSQL_ERROR, positive ones are returned as
    // they are.
    if (r != 0 && r != 1)
        return static_cast<int16_t>(r < 0 ? WSQL_ERROR : r);
    if (lob->info.kind == 1) {
        // For an in-row BLOB, lob_len follows inrow_len after a successful cut.
        r = wpi_trunc_lob_to_pos(lob, static_cast<int64_t>(length));
        if (r == 0 && !is_clob(lob))
            lob->info.lob_len = lob->info.inrow_len;
    } else {
        lob->info.lob_len = reported;
    }
    // new_length reports the length asked for, not a length read back.
    if (new_length != nullptr)
        *new_length = length;
    return static_cast<int16_t>(r < 0 ? WSQL_ERROR : r);
}

} // namespace

// ---- Read
// ----------------------------------------------------------------------------------------

int16_t wpi_lob_read_inner(wpi_lob *lob, uint64_t start, int16_t ctype, int64_t count, void *buffer,
                           int64_t buffer_length, int64_t *units, int64_t *bytes, int32_t wide)
{
    if (lob->bound == 0)
        return fail(lob, WPI_ERR_HANDLE_STATE);
    zone_info zone;
    wpi_init_zone_info(&zone, lob->con);
    // wide makes the application side UTF-16, and so does WSQL_C_WCHAR. Both character C types are
    // then handled as WSQL_C_NCHAR.
    if (wide != 0)
        zone.local_code = PG_UTF16;
    if (ctype == WSQL_C_WCHAR) {
        zone.local_code = PG_UTF16;
        ctype = WSQL_C_NCHAR;
    } else if (ctype == WSQL_C_CHAR) {
        ctype = WSQL_C_NCHAR;
    }
    // A null value needs units to report -1; bytes is optional.
    if (lob->info.null_flag != 0) {
        if (units == nullptr)
            return fail(lob, WPI_ERR_NULL_POINTER);
        *units = -1;
        if (bytes != nullptr)
            *bytes = -1;
        return WSQL_SUCCESS;
    }
    // The server the locator's statement ran on sets the start limit: without its wide_lob flag,
    // start must fit INT32_MAX.
    const uint8_t wide_len = svr_of(lob->con, lob->svr_sel == 1 ? 1 : 0)->key.wide_lob;
    if (start == 0 || (start > static_cast<uint64_t>(INT32_MAX) && wide_len == 0) ||
        start > static_cast<uint64_t>(INT64_MAX))
        return fail(lob, WPI_ERR_DESC_INDEX);
    if (buffer == nullptr || buffer_length <= 0)
        return fail(lob, WPI_ERR_INVALID_DATA_BUFFER);
    const bool clob = is_clob(lob);
    // Only WSQL_C_BINARY into a BLOB, or the character types into a CLOB, are accepted.
    if ((ctype == WSQL_C_BINARY && clob) || (ctype == WSQL_C_NCHAR && !clob) ||
        (ctype != WSQL_C_BINARY && ctype != WSQL_C_NCHAR))
        return fail(lob, WPI_ERR_INVALID_C_TYPE);
    // A negative count becomes 0. In the piece loop, 0 means read until the buffer is full or the
    // value ends.
    if (count < 0)
        count = 0;

    // Delivers from position pos of src (the locator's copy, or a piece in
    // its reply) into the buffer's free part.
    auto deliver = [&](const uint8_t *src, uint32_t src_len, int64_t pos, int64_t limit,
                       uint8_t *at, int64_t room, int64_t *u, int64_t *b) -> int32_t {
        // CLOBs go through the character copier, other types through the byte copier. consumed and
        // full are not used afterwards.
        int32_t consumed = 0;
        int64_t full = 0;
        if (clob)
            return wpi_copy_chars_from_piece(lob, src, src_len, pos, ctype, limit, &zone, at, room,
                                             &consumed, b, &full, u);
        return wpi_copy_bytes_from_piece(lob, src, src_len, pos, ctype, limit, &zone, at, room,
                                         &consumed, b, &full, u);
    };

    auto *out = static_cast<uint8_t *>(buffer);
    int64_t got_units = 0, got_bytes = 0;
    int32_t r = 0;
    // In-row: one delivery from position start of the held copy.
    if (lob->info.kind == 1) {
        r = deliver(lob->info.inrow, lob->info.inrow_len, static_cast<int64_t>(start), count, out,
                    buffer_length, &got_units, &got_bytes);
    } else {
        for (;;) {
            // offset is 0-based: with start 1, after 30 units the next piece is asked from 30.
            const int64_t offset = static_cast<int64_t>(start) - 1 + got_units;
            int32_t piece_count = -1;
            int64_t u = 0, b = 0;
            // Each piece goes to the application straight from its reply,
            // before the buffer is given back.
            r = exchange(
                lob, [&](msgbuf *m) { return wpi_req_read_lob(lob, m, offset, clob ? 1 : 0); },
                [&](msgbuf *m) {
                    const uint8_t *piece = nullptr;
                    uint32_t n = 0;
                    int32_t got = wpi_resp_read_lob_piece(lob, m, &piece_count, &piece, &n);
                    if (got != 0)
                        return got;
                    // Each piece is delivered from its own position 1, with the count still wanted
                    // as the limit; 0 still means no limit.
                    return deliver(piece, n, 1, count != 0 ? count - got_units : 0, out + got_bytes,
                                   buffer_length - got_bytes, &u, &b);
                });
            if (r != 0 && r != 1)
                break;
            got_units += u;
            got_bytes += b;
            // A text keeps room for its terminator.
            const int64_t room = buffer_length - got_bytes - (clob ? 1 : 0);
            // Stops on a warning from delivery, an empty delivery, a full buffer, the count
            // reached, or the end flag the reply set. Example: a CLOB with buffer_length 100 after
            // 99 bytes leaves room 0 and stops.
            if (r == 1 || u == 0 || room <= 0 || (count != 0 && got_units >= count) ||
                lob->info.end_of_data != 0)
                break;
        }
        // An out-of-row value leaves no copy in the locator.
        lob->info.inrow_len = 0;
    }
    // WSQL_NO_DATA after some units counts as success. Any other failure returns without reporting
    // units or bytes.
    if (r != 0 && r != 1) {
        if (r == WSQL_NO_DATA && got_units > 0)
            r = 0;
        else
            return static_cast<int16_t>(r < 0 ? WSQL_ERROR : r);
    }
    if (units != nullptr)
        *units = got_units;
    if (bytes != nullptr)
        *bytes = got_bytes;
    return static_cast<int16_t>(r);
}

// ---- Write
// ---------------------------------------------------------------------------------------

int16_t wpi_lob_write_inner(wpi_lob *lob, uint64_t start, int16_t ctype, const void *data,
                            uint64_t length, uint64_t *units_written, int32_t wide)
{
    if (lob->bound == 0)
        return fail(lob, WPI_ERR_HANDLE_STATE);
    if (start == 0 || start > static_cast<uint64_t>(INT64_MAX))
        return fail(lob, WPI_ERR_DESC_INDEX);
    if (data == nullptr)
        return fail(lob, WPI_ERR_INVALID_DATA_BUFFER);
    if (ctype != WSQL_C_BINARY && ctype != WSQL_C_NCHAR)
        return fail(lob, WPI_ERR_INVALID_C_TYPE);
    // Zeroed before anything is sent, so an early return reports 0.
    if (units_written != nullptr)
        *units_written = 0;
    // An empty write succeeds with no round trip and leaves the null flag as it was.
    if (length == 0)
        return WSQL_SUCCESS;
    if (length > static_cast<uint64_t>(INT64_MAX))
        return fail(lob, WPI_ERR_INVALID_DATA_BUFFER);
    zone_info zone;
    wpi_init_zone_info(&zone, lob->con);
    const int32_t local = lob->con->cnvt_info.local_code;
    const char *src = static_cast<const char *>(data);
    int64_t len = static_cast<int64_t>(length);
    char *temp = nullptr;
    // Frees temp on every return from here on, including failures.
    struct Free {
        char *&p;
        ~Free()
        {
            if (p != nullptr)
                di_free(&wpi_mem_mgmt, p);
        }
    } free_temp{temp};
    int16_t result = WSQL_SUCCESS;
    // With wide set, character data arrives as UTF-16. It is converted to the connection's local
    // code page first, and zone then describes that page.
    if (wide != 0 && ctype == WSQL_C_NCHAR) {
        // Text that does not convert is refused whole: a part of it would
        // be written as if it were all.
        int64_t need = 0;
        if (len % 2 != 0 || !utf16_whole(data, len) ||
            wv_get_utf16_to_local_byte_num(data, len, local, &need) < 0)
            return fail(lob, WPI_ERR_CONVERT);
        // The buffer holds the measured length plus one spare byte.
        temp = static_cast<char *>(di_malloc(&wpi_mem_mgmt, need + 1, __FILE__, __LINE__));
        if (temp == nullptr)
            return fail(lob, WPI_ERR_OUT_OF_MEMORY);
        uint64_t chars = 0;
        int64_t used = 0, made = 0;
        // used != len catches a conversion that stopped early.
        if (wv_Utf16ToLocal(data, len, local, temp, need + 1, &chars, &used, &made) < 0 ||
            used != len)
            return fail(lob, WPI_ERR_CONVERT);
        src = temp;
        len = made;
        zone.local_code = local;
    }
    if (ctype == WSQL_C_NCHAR) {
        int64_t chars = 0, whole = 0;
        wpi_cacl_chars(src, len, zone.local_code, &chars, &whole);
        // Text ending in a cut character is shortened to its whole characters, with the
        // kIncomplete warning kept as the result. Example: 10 bytes with whole 8 writes 8. When
        // nothing whole remains, only the warning is returned.
        if (whole < len) {
            result = fail(lob, kIncomplete);
            len = whole;
            if (len == 0)
                return result;
        }
    }
    const bool clob = is_clob(lob);
    int64_t done = 0;
    uint64_t units = 0;
    bool first = true;
    while (done < len) {
        int64_t piece = 0;
        if (ctype == WSQL_C_BINARY) {
            // Example: 40000 binary bytes go as 15360, 15360 and 9280.
            piece = len - done < kBinPiece ? len - done : kBinPiece;
        } else {
            char scratch[kTextPiece];
            int32_t res = 70000;
            const char *next = nullptr;
            int64_t chars = 0;
            // Returns the bytes of whole characters that fit kTextPiece. Zero or less means not
            // even one character fits.
            piece = wpi_strcpy_n_chars(scratch, kTextPiece, src + done, len - done, 0,
                                       zone.local_code, 0, &res, &next, &chars);
            if (piece <= 0)
                return fail(lob, kIncomplete);
        }
        const bool last = done + piece >= len;
        uint8_t work[kWork];
        int64_t w = 0, used_chars = 0, used_bytes = 0;
        // Each piece becomes column data in work, and w is the converted length that is sent.
        int32_t rc = wpi_ctype2dtype(src + done, piece, ctype, work, kWork, &lob->dtype, &zone, &w,
                                     &used_chars, &used_bytes);
        if (rc < 0)
            return fail(lob, rc);
        uint32_t n = 0;
        // The offset moves on by the units the server reports written, not by source bytes.
        const int64_t offset = static_cast<int64_t>(start) - 1 + static_cast<int64_t>(units);
        int32_t r = exchange(
            lob,
            [&](msgbuf *b) {
                // first and last mark the first and the final piece of this call.
                return wpi_req_lob_write(lob, b, first ? 1 : 0, last ? 1 : 0, offset, work,
                                         static_cast<uint32_t>(w), clob ? 1 : 0);
            },
            [&](msgbuf *b) { return wpi_resp_lob_write(lob, b, &n); });
        // A failed piece returns at once. Pieces already sent stay written, and units_written
        // stays 0.
        if (r != 0 && r != 1)
            return static_cast<int16_t>(r < 0 ? WSQL_ERROR : r);
        units += n;
        done += piece;
        first = false;
    }
    // The value is marked not null only after every piece is sent.
    lob->info.null_flag = 0;
    // An in-row copy gets the same change, so later reads agree with the server. A BLOB's lob_len
    // again follows inrow_len.
    if (lob->info.kind == 1) {
        int64_t full = 0;
        int32_t r = clob ? wpi_set_chars_from_pos(lob, static_cast<int64_t>(start), ctype, &zone,
                                                  src, len, &full)
                         : wpi_set_bytes_from_pos(lob, static_cast<int64_t>(start), ctype, &zone,
                                                  src, len, &full);
        if (r < 0)
            return WSQL_ERROR;
        if (!clob)
            lob->info.lob_len = lob->info.inrow_len;
        if (r != 0)
            result = static_cast<int16_t>(r);
    } else {
        // Out of row: the length must be asked for again, and no copy is kept.
        lob->len_known = 0;
        lob->info.inrow_len = 0;
    }
    if (units_written != nullptr)
        *units_written = units;
    return result;
}

// ---- Exported calls
// ------------------------------------------------------------------------------

WV_EXPORT int16_t wpi_lob_get_length(dhloblctr lob, int64_t *length)
{
    // get_length and get_length2 differ only in how length is traced.
    return wpi_entry<wpi_lob, WPI_CALL>("wpi_lob_get_length", lob, wpi_args(length),
                                        [&](wpi_lob *l) { return get_length(l, length); });
}

WV_EXPORT int16_t wpi_lob_get_length2(dhloblctr lob, int64_t *length)
{
    return wpi_entry<wpi_lob, WPI_CALL>("wpi_lob_get_length2", lob,
                                        wpi_args(wpi_arg::out_i8(length)),
                                        [&](wpi_lob *l) { return get_length(l, length); });
}

// start is traced as given here; wpi_lob_read2 traces it as u8. Neither asks for a byte count.
WV_EXPORT int16_t wpi_lob_read(dhloblctr lob, uint64_t start, int16_t ctype, int64_t count,
                               void *buffer, int64_t buffer_length, int64_t *units_read)
{
    return wpi_entry<wpi_lob, WPI_CALL>("wpi_lob_read", lob,
                                        wpi_args(start, wpi_arg::named(ctype, wpi_trc_get_c_type),
                                                 count, buffer, buffer_length, units_read),
                                        [&](wpi_lob *l) {
                                            return wpi_lob_read_inner(l, start, ctype, count,
                                                                      buffer, buffer_length,
                                                                      units_read, nullptr, 0);
                                        });
}

WV_EXPORT int16_t wpi_lob_read2(dhloblctr lob, uint64_t start, int16_t ctype, int64_t count,
                                void *buffer, int64_t buffer_length, int64_t *units_read)
{
    return wpi_entry<wpi_lob, WPI_CALL>(
        "wpi_lob_read2", lob,
        wpi_args(wpi_arg::u8(start), wpi_arg::named(ctype, wpi_trc_get_c_type), count, buffer,
                 buffer_length, units_read),
        [&](wpi_lob *l) {
            return wpi_lob_read_inner(l, start, ctype, count, buffer, buffer_length, units_read,
                                      nullptr, 0);
        });
}

// Also reports the bytes written into buffer through bytes_written.
WV_EXPORT int16_t wpi_lob_read3(dhloblctr lob, uint64_t start, int16_t ctype, int64_t count,
                                void *buffer, int64_t buffer_length, int64_t *units_read,
                                int64_t *bytes_written)
{
    return wpi_entry<wpi_lob, WPI_CALL>(
        "wpi_lob_read3", lob,
        wpi_args(start, wpi_arg::named(ctype, wpi_trc_get_c_type), count, buffer, buffer_length,
                 units_read, bytes_written),
        [&](wpi_lob *l) {
            return wpi_lob_read_inner(l, start, ctype, count, buffer, buffer_length, units_read,
                                      bytes_written, 0);
        });
}

WV_EXPORT int16_t wpi_lob_write(dhloblctr lob, uint64_t start, int16_t ctype, const void *data,
                                uint64_t length, uint64_t *units_written)
{
    return wpi_entry<wpi_lob, WPI_CALL>(
        "wpi_lob_write", lob,
        wpi_args(start, wpi_arg::named(ctype, wpi_trc_get_c_type), data, length, units_written),
        [&](wpi_lob *l) {
            // wide 0: character data is taken in the connection's own code page.
            return wpi_lob_write_inner(l, start, ctype, data, length, units_written, 0);
        });
}

WV_EXPORT int16_t wpi_lob_write2(dhloblctr lob, uint64_t start, int16_t ctype, const void *data,
                                 uint64_t length, uint64_t *units_written)
{
    return wpi_entry<wpi_lob, WPI_CALL>(
        "wpi_lob_write2", lob,
        wpi_args(wpi_arg::u8(start), wpi_arg::named(ctype, wpi_trc_get_c_type), data, length,
                 units_written),
        [&](wpi_lob *l) {
            return wpi_lob_write_inner(l, start, ctype, data, length, units_written, 0);
        });
}

WV_EXPORT int16_t wpi_lob_truncate(dhloblctr lob, uint64_t length, uint64_t *new_length)
{
    // truncate and truncate2 differ only in how the arguments are traced.
    return wpi_entry<wpi_lob, WPI_CALL>(
        "wpi_lob_truncate", lob, wpi_args(length, new_length),
        [&](wpi_lob *l) { return truncate(l, length, new_length); });
}

WV_EXPORT int16_t wpi_lob_truncate2(dhloblctr lob, uint64_t length, uint64_t *new_length)
{
    return wpi_entry<wpi_lob, WPI_CALL>(
        "wpi_lob_truncate2", lob, wpi_args(wpi_arg::u8(length), wpi_arg::out_u8(new_length)),
        [&](wpi_lob *l) { return truncate(l, length, new_length); });
}

WV_EXPORT int16_t wpi_lob_assign(dhloblctr source, dhloblctr target)
{
    // Neither locator's records are cleared before both are known good.
    return wpi_entry<wpi_lob, WPI_TRACED>("wpi_lob_assign", source,
                                          wpi_args(wpi_arg::hdl{WSQL_HANDLE_LOB_LOCATOR, target}),
                                          [&](wpi_lob *s) -> int16_t {
                                              // The target is checked by its magic. An invalid one
                                              // returns WSQL_INVALID_HANDLE before either record
                                              // list is cleared.
                                              if (!is_locator(target))
                                                  return WSQL_INVALID_HANDLE;
                                              auto *t = static_cast<wpi_lob *>(target);
                                              wpi_diag_clear(&s->diag);
                                              wpi_diag_clear(&t->diag);
                                              // The target would send another session's LOB id
                                              // through its own connection.
                                              if (s->con != t->con)
                                                  return fail(t, WPI_ERR_INVALID_PARAMETER);
                                              // Assigning a locator to itself leaves it unchanged.
                                              if (s == t)
                                                  return WSQL_SUCCESS;
                                              // The target is reset to unbound first, so assigning
                                              // an unbound source leaves an unbound target.
                                              t->bound = 0;
                                              t->dtype = dtype_info{};
                                              t->resume = 0;
                                              t->len_known = 0;
                                              wpi_init_lob_info(&t->info);
                                              if (s->bound == 0)
                                                  return WSQL_SUCCESS;
                                              const wpi_lob_info &a = s->info;
                                              wpi_lob_info &b = t->info;
                                              t->bound = 1;
                                              t->dtype = s->dtype;
                                              t->len_known = s->len_known;
                                              t->svr_sel = s->svr_sel;
                                              b.null_flag = a.null_flag;
                                              b.kind = a.kind;
                                              // Only an in-row value copies its bytes. Otherwise
                                              // inrow_len stays as wpi_init_lob_info set it.
                                              if (a.kind == 1) {
                                                  memcpy(b.inrow, a.inrow, a.inrow_len);
                                                  b.inrow_len = a.inrow_len;
                                              }
                                              b.table_id = a.table_id;
                                              b.col_id = a.col_id;
                                              b.lob_id = a.lob_id;
                                              memcpy(b.rowid, a.rowid, sizeof b.rowid);
                                              b.lob_len = a.lob_len;
                                              b.page_file = a.page_file;
                                              b.page_group = a.page_group;
                                              b.page_no = a.page_no;
                                              // The target's read position is reset rather than
                                              // copied from the source: cur_file and cur_no all
                                              // ones, get_word 0, decoded 1, end_of_data 0.
                                              b.cur_file = 0xFFFF;
                                              b.cur_no = 0xFFFFFFFFu;
                                              b.get_word = 0;
                                              b.decoded = 1;
                                              b.end_of_data = 0;
                                              return WSQL_SUCCESS;
                                          });
}

WV_EXPORT int16_t wpi_lob_is_equal(dhloblctr first, dhloblctr second, int32_t *equal)
{
    return wpi_entry<wpi_lob, WPI_TRACED>(
        "wpi_lob_is_equal", first, wpi_args(wpi_arg::hdl{WSQL_HANDLE_LOB_LOCATOR, second}, equal),
        [&](wpi_lob *x) -> int16_t {
            if (!is_locator(second))
                return WSQL_INVALID_HANDLE;
            auto *y = static_cast<wpi_lob *>(second);
            wpi_diag_clear(&x->diag);
            wpi_diag_clear(&y->diag);
            const wpi_lob_info &a = x->info;
            const wpi_lob_info &b = y->info;
            // Equal only when both are bound with the same type. A locator compared with itself
            // needs no further check.
            bool same = x->bound != 0 && y->bound != 0 && x->dtype.type == y->dtype.type;
            if (same && x != y) {
                // Both must be decoded with the same null flag. Two null values compare equal
                // without the location fields.
                same = a.decoded != 0 && b.decoded != 0 && a.null_flag == b.null_flag;
                if (same && a.null_flag == 0) {
                    same = a.kind == b.kind && a.table_id == b.table_id && a.col_id == b.col_id &&
                           a.lob_id == b.lob_id && memcmp(a.rowid, b.rowid, sizeof a.rowid) == 0 &&
                           a.lob_len == b.lob_len && a.page_file == b.page_file &&
                           a.page_group == b.page_group && a.page_no == b.page_no;
                    // In-row values must also hold the same bytes.
                    if (same && a.kind == 1)
                        same = a.inrow_len == b.inrow_len &&
                               memcmp(a.inrow, b.inrow, a.inrow_len) == 0;
                }
            }
            // equal is optional; the call succeeds without it.
            if (equal != nullptr)
                *equal = same ? 1 : 0;
            return WSQL_SUCCESS;
        });
}

WV_EXPORT int16_t wpi_lob_diag_add_rec(dhloblctr lob, int32_t code, int32_t column, int64_t row,
                                       const char *text)
{
    return wpi_entry<wpi_lob, WPI_CALL>("wpi_lob_diag_add_rec", lob,
                                        wpi_args(code, column, wpi_arg::i8(row), text),
                                        [&](wpi_lob *l) -> int16_t {
                                            // Adds the application's record with the connection's
                                            // language and local code page.
                                            wpi_diag_add_rec(&l->diag, code, column, row, text,
                                                             l->con->language, l->con->local_code);
                                            return WSQL_SUCCESS;
                                        });
}
