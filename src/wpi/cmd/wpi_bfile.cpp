// The BFILE calls: a reference to a file the server reads, built by the
// application from its names or filled from a fetched BFILE column, its
// names given back, and the file's bytes read in pieces through the server
// the reference was fetched from.
#include <string.h>

#include "wpi/wire/conn_int.h"
#include "wpi/conv/dtype_ex.h"
#include "wpi/cmd/lob_call.h"
#include "wpi/wire/lob_msg.h"
#include "wpi/wire/round_trip.h"
#include "wpi/stmt/stmt_hndl.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_pub.h"
#include "wpi/core/wpi_trc_args.h"
#include "wv/utl_bfile.h"
#include "wv/wpi_lob.h"
#include "wv/wv_codepage.h"

namespace
{

// Handles BFILE references: building one from a directory name and a file name, giving those names
// back, and reading the file's bytes from the server. convert_name picks a conversion by direction
// and by the connection's send or receive mode. construct uses it to turn names into the server's
// form in b->dir and b->name, and give_name uses it to turn them back for get_name. construct
// refuses a reference whose id is already set, while read_file refuses one whose id is 0 and asks
// the server in pieces of at most WPI_BFILE_PIECE_MAX bytes. Every failure is recorded on the
// reference's own diagnostics.
constexpr int32_t kTrunc = 70004;
// The longest a name can grow in a conversion: four bytes a character.
constexpr int64_t kNameWork = 4 * (WPI_BFILE_NAME_SIZE + 1);

// The record uses the connection's language and local code page, with column and row both -1.
void rec(wpi_bfile *b, int32_t code)
{
    wpi_diag_add_rec(&b->diag, code, -1, -1, nullptr, b->con->language, b->con->local_code);
}

// A negative code is an error. A positive one, such as kTrunc, stays a warning and returns
// WSQL_SUCCESS_WITH_INFO.
int16_t fail(wpi_bfile *b, int32_t code)
{
    rec(b, code);
    return code < 0 ? WSQL_ERROR : WSQL_SUCCESS_WITH_INFO;
}

// One name through the connection's sending (1) or receiving (2) mode into
// out (room bytes): 0 with *n, WPI_ERR_INVALID_PARAMETER for a text that does not convert
// whole, WPI_ERR_STRING_INCOMPLETE for one that ends in a cut character (receiving only).
int32_t convert_name(const wpi_cnvt_info &c, int32_t direction, const char *src, int64_t len,
                     char *out, int64_t room, int64_t *n)
{
    // Each converting branch first measures the output with the matching _byte_num call and
    // converts only if the result fits in room. Sending: mode 1 turns UTF-8 into svr_code, mode 2
    // turns local_code into UTF-8, and mode 3 turns GBK into GB18030.
    const int32_t mode = direction == 1 ? c.send_mode : c.recv_mode;
    uint64_t chars = 0;
    int64_t used = 0, made = 0, need = 0;
    int32_t r = 0;
    if (direction == 1 && mode == 1) {
        r = wv_get_utf8_to_local_byte_num(src, len, c.svr_code, &need);
        if (r >= 0 && need <= room)
            r = wv_UtfToLocal_ex(src, len, c.svr_code, out, room, &chars, &used, &made);
    } else if (direction == 1 && mode == 2) {
        r = wv_get_local_to_utf8_byte_num(src, len, c.local_code, &need);
        if (r >= 0 && need <= room)
            r = wv_LocalToUtf_ex(src, len, c.local_code, out, room, &chars, &used, &made);
    } else if (direction == 1 && mode == 3) {
        r = wv_get_gbk_to_gb18030_byte_num(src, len, &need);
        if (r >= 0 && need <= room)
            r = wv_GbkToGb18030_ex(src, len, out, room, &chars, &used, &made);
    } else if (direction == 2 && mode == 1) {
        // Receiving: mode 1 turns UTF-8 into local_code, mode 2 turns svr_code into UTF-8, and
        // mode 4 turns GB18030 into GBK.
        r = wv_get_utf8_to_local_byte_num(src, len, c.local_code, &need);
        if (r >= 0 && need <= room)
            r = wv_UtfToLocal_ex(src, len, c.local_code, out, room, &chars, &used, &made);
    } else if (direction == 2 && mode == 2) {
        r = wv_get_local_to_utf8_byte_num(src, len, c.svr_code, &need);
        if (r >= 0 && need <= room)
            r = wv_LocalToUtf_ex(src, len, c.svr_code, out, room, &chars, &used, &made);
    } else if (direction == 2 && mode == 4) {
        r = wv_get_gb18030_to_gbk_byte_num(src, len, &need);
        if (r >= 0 && need <= room)
            r = wv_Gb18030ToGbk_ex(src, len, out, room, &chars, &used, &made);
    } else {
        // Any other mode, including 3 when receiving and 4 when sending, copies the bytes
        // unchanged if they fit in room.
        if (len > room)
            return WPI_ERR_INVALID_PARAMETER;
        memcpy(out, src, static_cast<size_t>(len));
        *n = len;
        return 0;
    }
    // A failed measure, a measured size above room, or an output count out of range all count as a
    // name that does not convert.
    if (r < 0 || need > room || made < 0 || made > room)
        return WPI_ERR_INVALID_PARAMETER;
    // The _ex converters stop before a character cut at the end.
    if (used != len)
        return direction == 2 ? WPI_ERR_STRING_INCOMPLETE : WPI_ERR_INVALID_PARAMETER;
    *n = made;
    return 0;
}

// The code page a received name is in after its conversion.
int32_t recv_page(const wpi_cnvt_info &c)
{
    // A name copied unchanged, like one from mode 1, is taken to be in local_code.
    switch (c.recv_mode) {
    case 1:
        return c.local_code;
    case 2:
        return PG_UTF8;
    case 4:
        return PG_GBK;
    default:
        return c.local_code;
    }
}

// Both names are cleared first and then converted in order. A failing file name therefore leaves
// the directory kept and the file name empty, and a null name is skipped and stays empty.
int16_t construct(wpi_bfile *b, const char *dir, const char *file)
{
    if (b->id != 0)
        return fail(b, WPI_ERR_HANDLE_STATE);
    b->dir[0] = '\0';
    b->name[0] = '\0';
    const wpi_cnvt_info &c = b->con->cnvt_info;
    struct Name {
        const char *src;
        char *dst;
        int64_t max;
    } names[2] = {{dir, b->dir, UTL_BFILE_DIR_MAX}, {file, b->name, UTL_BFILE_FILE_MAX}};
    for (const Name &n : names) {
        if (n.src == nullptr)
            continue;
        char work[kNameWork];
        int64_t made = 0;
        // Measured whole before anything is kept: a name that grows past
        // its limit in the server's code page is refused, never cut.
        const int64_t len = static_cast<int64_t>(strnlen(n.src, kNameWork));
        // strnlen stops at kNameWork, so a name with no terminator within that length is refused.
        // The conversion room is the UTL_BFILE limit for that field, so a converted name longer
        // than its limit fails.
        if (len >= kNameWork || convert_name(c, 1, n.src, len, work, n.max, &made) < 0)
            return fail(b, WPI_ERR_INVALID_PARAMETER);
        // Copied only after the whole name converted, so a failure leaves this field as cleared
        // above.
        memcpy(n.dst, work, static_cast<size_t>(made));
        n.dst[made] = '\0';
    }
    return WSQL_SUCCESS;
}

// One stored name into the application's buffer: 0, 1 when cut, or a
// negative code.
int32_t give_name(const wpi_cnvt_info &c, const char *name, size_t max, char *buf, uint32_t buf_len,
                  uint32_t *out_len)
{
    char work[kNameWork];
    int64_t made = 0;
    // Bounded by max, so a stored field with no terminator stops at its own size.
    const int64_t len = static_cast<int64_t>(strnlen(name, max));
    int32_t r = convert_name(c, 2, name, len, work, kNameWork, &made);
    if (r < 0)
        return r;
    // The full converted length is reported before any copy, so the caller learns the size it
    // needs even when the copy is cut.
    if (out_len != nullptr)
        *out_len = static_cast<uint32_t>(made);
    // A null buffer reports 1 when buf_len is 0, as a zero-length buffer does below. get_name has
    // already refused a null buffer with a nonzero length.
    if (buf == nullptr)
        return buf_len == 0 ? 1 : 0;
    if (buf_len == 0)
        return 1;
    int64_t take = made;
    // One byte is kept for the terminator, and a converted name is cut back to its last whole
    // character in recv_page's code page. Example: buf_len 5 with made 8 gives take 4, or less if
    // the fourth byte ends inside a character.
    if (take > static_cast<int64_t>(buf_len) - 1) {
        take = static_cast<int64_t>(buf_len) - 1;
        const bool converted = c.recv_mode == 1 || c.recv_mode == 2 || c.recv_mode == 4;
        if (converted) {
            int64_t chars = 0, whole = 0;
            wpi_cacl_chars(work, take, recv_page(c), &chars, &whole);
            take = whole;
        }
    }
    memcpy(buf, work, static_cast<size_t>(take));
    buf[take] = '\0';
    return take < made ? 1 : 0;
}

int16_t get_name(wpi_bfile *b, char *dir_buf, uint32_t dir_buf_len, uint32_t *dir_len,
                 char *file_buf, uint32_t file_buf_len, uint32_t *file_len)
{
    // A buffer length without a buffer is refused before either name is touched.
    if ((dir_buf == nullptr && dir_buf_len != 0) || (file_buf == nullptr && file_buf_len != 0))
        return fail(b, WPI_ERR_INVALID_PARAMETER);
    const wpi_cnvt_info &c = b->con->cnvt_info;
    // The directory goes first, and an error in it stops before the file name is given. A cut in
    // either name is reported only once both are written.
    int32_t rd = give_name(c, b->dir, WPI_BFILE_DIR_SIZE - 1, dir_buf, dir_buf_len, dir_len);
    if (rd < 0)
        return fail(b, rd);
    int32_t rf = give_name(c, b->name, WPI_BFILE_NAME_SIZE - 1, file_buf, file_buf_len, file_len);
    if (rf < 0)
        return fail(b, rf);
    if (rd == 1 || rf == 1)
        return fail(b, kTrunc);
    return WSQL_SUCCESS;
}

int16_t read_file(wpi_bfile *b, uint64_t start, int16_t ctype, int64_t count, void *buffer,
                  int64_t buffer_length, int64_t *bytes_read)
{
    // start is 1-based. Each request asks from start - 1 plus the bytes already read.
    if (start == 0 || start > static_cast<uint64_t>(INT64_MAX))
        return fail(b, WPI_ERR_DESC_INDEX);
    if (buffer == nullptr || buffer_length <= 0)
        return fail(b, WPI_ERR_INVALID_DATA_BUFFER);
    if (ctype != WSQL_C_BINARY)
        return fail(b, WPI_ERR_INVALID_C_TYPE);
    if (b->id == 0)
        return fail(b, WPI_ERR_HANDLE_STATE);
    auto *out = static_cast<uint8_t *>(buffer);
    int64_t total = 0;
    // count 0 or below means read as much as the buffer holds.
    int64_t remaining = count > 0 ? count : buffer_length;
    int64_t free_room = buffer_length;
    uint8_t end = 0;
    int32_t last = 0;
    wpi_con *con = b->con;
    for (;;) {
        // Each request asks for the smaller of what is still wanted and the free room, capped at
        // WPI_BFILE_PIECE_MAX.
        int64_t piece = remaining < free_room ? remaining : free_room;
        if (piece > static_cast<int64_t>(WPI_BFILE_PIECE_MAX))
            piece = WPI_BFILE_PIECE_MAX;
        // A fresh message buffer for each piece, released after the reply is read, whether the
        // piece failed or not.
        msgbuf *buf = wpi_alloc_con_msgbuf(con);
        if (buf == nullptr)
            return fail(b, WPI_ERR_OUT_OF_MEMORY);
        int32_t rc = wpi_req_read_bfile(b, buf, start - 1 + static_cast<uint64_t>(total),
                                        static_cast<uint32_t>(piece), 1);
        if (rc == 0)
            rc = wpi_msg(con, buf);
        uint32_t len = 0, len2 = 0;
        // A failed request or exchange is recorded on the reference and marked -1. That ends the
        // read as an error once the buffer is released.
        if (rc < 0) {
            rec(b, rc);
            last = -1;
        } else {
            // The room is what was asked for: a longer piece is a damaged
            // reply, never more bytes than the count.
            last = wpi_resp_read_bfile(b, buf, out + total, static_cast<uint32_t>(piece), &len,
                                       &len2, &end);
        }
        wpi_release_con_msgbuf(con, buf);
        // The server had no more bytes: the loop ends with total as it stands.
        if (last == WSQL_NO_DATA)
            break;
        // Only 0 and 1 carry on. Anything else returns WSQL_ERROR without setting bytes_read.
        if (last != 0 && last != 1)
            return WSQL_ERROR;
        total += len2;
        // Stops when the piece covered what was wanted, the server marked the end, the buffer is
        // full, or a piece came back empty. Example: count 0, buffer_length 100 and a 40-byte
        // piece leave remaining and free_room at 60 for the next request.
        if (static_cast<int64_t>(len2) >= remaining || end != 0 || total >= buffer_length ||
            len2 == 0)
            break;
        remaining -= len2;
        free_room -= len2;
    }
    if (bytes_read != nullptr)
        *bytes_read = total;
    // After the end mark or WSQL_NO_DATA, the last piece's code is returned, except that
    // WSQL_NO_DATA after some bytes becomes success. Stopping for any other reason records and
    // returns the kTrunc warning, with bytes_read already set.
    if (end != 0 || last == WSQL_NO_DATA)
        return static_cast<int16_t>(last == WSQL_NO_DATA && total > 0 ? 0 : last);
    return fail(b, kTrunc);
}

} // namespace

WV_EXPORT int16_t wpi_bfile_construct(dhbfile bfile, const char *directory, const char *file_name)
{
    // The converted names are stored on the reference, and failures land on its diagnostics.
    return wpi_entry<wpi_bfile, WPI_CALL>(
        "wpi_bfile_construct", bfile,
        wpi_args(wpi_arg::utext(directory), wpi_arg::utext(file_name)),
        [&](wpi_bfile *b) { return construct(b, directory, file_name); });
}

WV_EXPORT int16_t wpi_bfile_get_name(dhbfile bfile, char *directory_buffer,
                                     uint32_t directory_buffer_length, uint32_t *directory_length,
                                     char *file_buffer, uint32_t file_buffer_length,
                                     uint32_t *file_length)
{
    // Both name buffers are traced as output text bounded by their lengths.
    return wpi_entry<wpi_bfile, WPI_CALL>(
        "wpi_bfile_get_name", bfile,
        wpi_args(wpi_arg::out_utext(directory_buffer, directory_buffer_length),
                 directory_buffer_length, directory_length,
                 wpi_arg::out_utext(file_buffer, file_buffer_length), file_buffer_length,
                 file_length),
        [&](wpi_bfile *b) {
            return get_name(b, directory_buffer, directory_buffer_length, directory_length,
                            file_buffer, file_buffer_length, file_length);
        });
}

WV_EXPORT int16_t wpi_bfile_read(dhbfile bfile, uint64_t start, int16_t ctype, int64_t count,
                                 void *buffer, int64_t buffer_length, int64_t *bytes_read)
{
    // ctype is traced by name through wpi_trc_get_c_type.
    return wpi_entry<wpi_bfile, WPI_CALL>(
        "wpi_bfile_read", bfile,
        wpi_args(wpi_arg::u8(start), wpi_arg::named(ctype, wpi_trc_get_c_type), count, buffer,
                 buffer_length, bytes_read),
        [&](wpi_bfile *b) {
            return read_file(b, start, ctype, count, buffer, buffer_length, bytes_read);
        });
}
