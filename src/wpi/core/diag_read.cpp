// Reading a diagnostic area for the application: records, header fields and
// the status text of a connection's server.
#include <stdio.h>
#include <string.h>

#include "wpi/core/diag.h"
#include "wpi/core/wpi_pub.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_msg.h"
#include "wv/wpi_diag.h"
#include "wv/wv_codepage.h"

namespace
{

// The bytes of the whole characters of text (in code page cp) that fit in
// room bytes.
int64_t whole_chars(const char *text, int64_t room, int32_t cp)
{
    int64_t bytes = 0;
    wpi_cacl_chars(text, room, cp, nullptr, &bytes);
    return bytes;
}

// The text rule shared by the text fields: the full length is reported, the
// text is copied whole when it fits with its terminator, else cut between
// characters of code page cp.
int16_t put_text(const char *text, int64_t len, int32_t cp, void *value, int64_t buffer_length,
                 int64_t *text_length)
{
    if (buffer_length < 0) {
        return WSQL_ERROR;
    }
    if (text_length != nullptr) {
        *text_length = len;
    }
    auto *out = static_cast<char *>(value);
    if (len < buffer_length) {
        if (out != nullptr) {
            memcpy(out, text, static_cast<size_t>(len));
            out[len] = '\0';
        }
        return WSQL_SUCCESS;
    }
    if (buffer_length > 1 && out != nullptr) {
        int64_t n = whole_chars(text, buffer_length - 1, cp);
        memcpy(out, text, static_cast<size_t>(n));
        out[n] = '\0';
    }
    return WSQL_SUCCESS_WITH_INFO;
}

// The status text's language: every language other than Simplified Chinese
// and English reads Traditional Chinese (records fall back to English
// instead).
int32_t stat_language(int32_t language)
{
    return language == WPI_LANG_CN || language == WPI_LANG_EN ? language : WPI_LANG_CNT_HK;
}

template <typename T> int16_t put_fixed(void *value, T v)
{
    if (value != nullptr) {
        memcpy(value, &v, sizeof v);
    }
    return WSQL_SUCCESS;
}

} // namespace

int32_t wpi_diag_text_code_page(int32_t language, int32_t local_code)
{
    if (language == WPI_LANG_CN) {
        return local_code == PG_UTF8 ? PG_UTF8 : PG_GB18030;
    }
    if (language == WPI_LANG_CNT_HK) {
        return local_code == PG_UTF8 ? PG_UTF8 : PG_BIG5;
    }
    return PG_UTF8; // English: ASCII, one byte per character in UTF-8 as well
}

int64_t wpi_svr_stat_text(const wpi_diag_owner_facts *facts, char *out)
{
    const wpi_msg_row &row =
        wpi_svr_md_stat[wpi_svr_stat_mode_chk(facts->svr_state, facts->svr_mode)];
    int32_t lang = stat_language(facts->language);
    char format[WPI_SVR_STAT_TEXT_SIZE];
    wpi_msg_choose(row.zh, row.tw, row.en, lang, facts->local_code, format, sizeof format);
    if (strstr(format, "%s") == nullptr) {
        // Row 0 is a plain text; it never goes through the formatter.
        size_t n = strlen(format);
        memcpy(out, format, n + 1);
        return static_cast<int64_t>(n);
    }
    const char *host = facts->host != nullptr ? facts->host : "";
    int32_t port = facts->unix_socket != 0 ? 0 : facts->port;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The formats come from the generated tables, whose generator admits
    // exactly "%s" then "%d".
    int n = snprintf(out, WPI_SVR_STAT_TEXT_SIZE, format, host, static_cast<int>(port));
#pragma GCC diagnostic pop
    if (n < 0) {
        out[0] = '\0';
        return 0;
    }
    int64_t len = n;
    if (len >= WPI_SVR_STAT_TEXT_SIZE) {
        len = whole_chars(out, WPI_SVR_STAT_TEXT_SIZE - 1,
                          wpi_diag_text_code_page(lang, facts->local_code));
        out[len] = '\0';
    }
    return len;
}

int16_t wpi_diag_read_rec(wpi_diag *area, int16_t rec_number, int32_t *native_error,
                          uint8_t *message, int16_t buffer_length, int16_t *text_length)
{
    if (rec_number < 1) {
        return WSQL_ERROR;
    }
    if (rec_number > area->rec_count) {
        return WSQL_NO_DATA;
    }
    const wpi_diag_rec *rec = wpi_get_diag_nth_rec(area, rec_number);
    if (rec == nullptr) {
        return WSQL_NO_DATA;
    }
    if (native_error != nullptr) {
        *native_error = rec->code;
    }
    if (message == nullptr || buffer_length <= 0) {
        return WSQL_SUCCESS;
    }
    size_t len = strlen(rec->text);
    size_t n = len < static_cast<size_t>(buffer_length - 1)
                   ? len
                   : static_cast<size_t>(whole_chars(rec->text, buffer_length - 1, rec->code_page));
    memcpy(message, rec->text, n);
    message[n] = '\0';
    if (text_length != nullptr) {
        *text_length = static_cast<int16_t>(n);
    }
    return WSQL_SUCCESS;
}

int16_t wpi_diag_read_field(wpi_diag *area, int16_t handle_type, const wpi_diag_owner_facts *facts,
                            int16_t rec_number, int16_t diag_id, void *value, int64_t buffer_length,
                            int64_t *text_length)
{
    bool stmt = handle_type == WSQL_HANDLE_STMT;
    switch (diag_id) {
    case WSQL_DIAG_NUMBER:
        return put_fixed<int32_t>(value, area->rec_count);
    case WSQL_DIAG_DYNAMIC_FUNCTION_CODE:
        return stmt ? put_fixed<int32_t>(value, area->func_code) : WSQL_ERROR;
    case WSQL_DIAG_ROW_COUNT:
        // Not the stored count: the statement computes it now.
        if (!stmt || facts == nullptr || facts->filled == 0) {
            return WSQL_ERROR;
        }
        return put_fixed<int64_t>(value, facts->rows_affected);
    case WSQL_DIAG_PRINT_INFO:
    case WSQL_DIAG_EXPLAIN: {
        if (!stmt) {
            return WSQL_ERROR;
        }
        const char *t = diag_id == WSQL_DIAG_PRINT_INFO ? area->print_info : area->explain;
        if (t == nullptr) {
            return WSQL_NO_DATA;
        }
        // The statement knows no code page here: these texts are cut by bytes.
        return put_text(t, static_cast<int64_t>(strlen(t)), PG_SQL_ASCII, value, buffer_length,
                        text_length);
    }
    case WSQL_DIAG_ROWID:
        if (!stmt || buffer_length < 0 || (buffer_length > 0 && buffer_length < WPI_ROWID_SIZE)) {
            return WSQL_ERROR;
        }
        if (text_length != nullptr) {
            *text_length = WPI_ROWID_SIZE;
        }
        if (value != nullptr && buffer_length != 0) {
            memcpy(value, area->rowid, WPI_ROWID_SIZE);
        }
        return WSQL_SUCCESS;
    case WSQL_DIAG_EXECID:
        return stmt ? put_fixed<int32_t>(value, area->exec_id) : WSQL_ERROR;
    case WSQL_DIAG_SERVER_STAT: {
        if (handle_type != WSQL_HANDLE_DBC || facts == nullptr || facts->filled == 0) {
            return WSQL_ERROR;
        }
        char text[WPI_SVR_STAT_TEXT_SIZE];
        int64_t len = wpi_svr_stat_text(facts, text);
        return put_text(text, len,
                        wpi_diag_text_code_page(stat_language(facts->language), facts->local_code),
                        value, buffer_length, text_length);
    }
    default:
        break;
    }
    // Record fields, and any other id: the record number is checked first.
    if (rec_number < 1) {
        return WSQL_ERROR;
    }
    if (rec_number > area->rec_count) {
        return WSQL_NO_DATA;
    }
    const wpi_diag_rec *rec = wpi_get_diag_nth_rec(area, rec_number);
    if (rec == nullptr) {
        return WSQL_NO_DATA;
    }
    switch (diag_id) {
    case WSQL_DIAG_COLUMN_NUMBER:
        return put_fixed<int32_t>(value, rec->column);
    case WSQL_DIAG_MESSAGE_TEXT:
        return put_text(rec->text, static_cast<int64_t>(strlen(rec->text)), rec->code_page, value,
                        buffer_length, text_length);
    case WSQL_DIAG_ERROR_CODE:
        return put_fixed<int32_t>(value, rec->code);
    case WSQL_DIAG_ROW_NUMBER:
        return put_fixed<int64_t>(value, rec->row);
    default:
        return WSQL_ERROR;
    }
}

WV_EXPORT int16_t wpi_get_diag_rec(int16_t handle_type, void *handle, int16_t rec_number,
                                   int32_t *native_error, uint8_t *message, int16_t buffer_length,
                                   int16_t *text_length)
{
    // Reading never clears the records: the handle is checked here, not
    // through the clearing entry of the other calls.
    return wpi_entry<void, WPI_TRACED>(
        "wpi_get_diag_rec", nullptr,
        wpi_args(wpi_arg::named(handle_type, wpi_trc_get_hndl_type), wpi_arg::hdl{0, handle},
                 rec_number, wpi_arg::out_always<int32_t>{native_error},
                 wpi_arg::out_text_always{message, buffer_length}, buffer_length,
                 wpi_arg::out_always<int16_t>{text_length}),
        [&]() -> int16_t {
            wpi_diag *area = wpi_handle_diag(handle_type, handle, nullptr);
            if (area == nullptr) {
                return WSQL_INVALID_HANDLE;
            }
            return wpi_diag_read_rec(area, rec_number, native_error, message, buffer_length,
                                     text_length);
        });
}

WV_EXPORT int16_t wpi_get_diag_field(int16_t handle_type, void *handle, int16_t rec_number,
                                     int16_t diag_id, void *value, int64_t buffer_length,
                                     int64_t *text_length)
{
    return wpi_entry<void, WPI_TRACED>(
        "wpi_get_diag_field", nullptr,
        wpi_args(wpi_arg::named(handle_type, wpi_trc_get_hndl_type), wpi_arg::hdl{0, handle},
                 rec_number, wpi_arg::named(diag_id, wpi_trc_get_diag_id), value, buffer_length,
                 wpi_arg::out_always<int64_t>{text_length}),
        [&]() -> int16_t {
            wpi_diag_owner_facts facts;
            wpi_diag *area = wpi_handle_diag(handle_type, handle, &facts);
            if (area == nullptr) {
                return WSQL_INVALID_HANDLE;
            }
            return wpi_diag_read_field(area, handle_type, &facts, rec_number, diag_id, value,
                                       buffer_length, text_length);
        });
}
