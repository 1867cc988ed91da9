// Choosing a message text by language and local code page.
#include "wpi/core/wpi_msg.h"

#include <string.h>

#include "wv/wv_codepage.h"

namespace
{

constexpr int32_t kUtf8 = PG_UTF8;
constexpr int32_t kGb18030 = PG_GB18030;
constexpr int32_t kBig5 = PG_BIG5;

// Room of the UTF-8 step between GB18030 and Big5 (the longest converted text
// the interface builds, the server status, is 1,024 bytes).
constexpr int64_t kUtfStep = 4096;

// Copies at most out_size - 1 bytes of text, never splitting a GB18030
// character, and terminates; returns the bytes copied.
int64_t copy_whole_chars(const char *text, char *out, int64_t out_size)
{
    int64_t len = static_cast<int64_t>(strlen(text));
    int64_t room = out_size - 1;
    if (len > room) {
        int64_t pos = 0;
        for (;;) {
            int32_t n = encoding_mblen(kGb18030, text, pos, len);
            if (n <= 0 || pos + n > room) {
                break;
            }
            pos += n;
        }
        len = pos;
    }
    memcpy(out, text, static_cast<size_t>(len));
    out[len] = '\0';
    return len;
}

// Converts a terminated text, keeping what fits in out_size - 1 bytes; the
// converters stop between characters when the output is full.
int64_t convert(bool to_utf, const char *text, int64_t text_len, int32_t id, char *out,
                int64_t out_size)
{
    int64_t used = 0;
    if (to_utf) {
        wv_LocalToUtf(text, text_len, id, out, out_size - 1, nullptr, nullptr, &used);
    } else {
        wv_UtfToLocal(text, text_len, id, out, out_size - 1, nullptr, nullptr, &used);
    }
    out[used] = '\0';
    return used;
}

} // namespace

const wpi_msg_row *wpi_msg_row_of_code(int32_t code)
{
    // Each range is tested before its subtraction, so no row index can leave
    // its table whatever the code.
    if (code <= -70000 && code > -70000 - WPI_ERR_INFO_ROWS) {
        return &wpi_err_info[-70000 - code];
    }
    if (code >= 100 && code < 100 + SVR_WARN_INFO_ROWS) {
        return &svr_warn_info[code - 100];
    }
    if (code >= 70000 && code < 70000 + WPI_WARN_INFO_ROWS) {
        return &wpi_warn_info[code - 70000];
    }
    return nullptr;
}

int64_t wpi_msg_choose(const char *zh, const char *tw, const char *en, int32_t language,
                       int32_t local_code, char *out, int64_t out_size)
{
    if (language == WPI_LANG_CN) {
        if (local_code == kUtf8) {
            return convert(true, zh, static_cast<int64_t>(strlen(zh)), kGb18030, out, out_size);
        }
        return copy_whole_chars(zh, out, out_size);
    }
    if (language == WPI_LANG_CNT_HK) {
        if (local_code == kUtf8) {
            return convert(true, tw, static_cast<int64_t>(strlen(tw)), kGb18030, out, out_size);
        }
        char utf[kUtfStep];
        int64_t n = convert(true, tw, static_cast<int64_t>(strlen(tw)), kGb18030, utf, sizeof utf);
        return convert(false, utf, n, kBig5, out, out_size);
    }
    return copy_whole_chars(en, out, out_size);
}

int64_t wpi_os_text_for(const char *text, int32_t os_code, int32_t local_code, char *out,
                        int64_t out_size)
{
    if (out == nullptr || out_size <= 0) {
        return 0;
    }
    const auto len = static_cast<int64_t>(strlen(text));
    if (os_code != local_code && os_code == kUtf8) {
        return convert(false, text, len, local_code, out, out_size);
    }
    if (os_code != local_code && local_code == kUtf8) {
        return convert(true, text, len, os_code, out, out_size);
    }
    const int64_t n = len < out_size - 1 ? len : out_size - 1;
    memcpy(out, text, static_cast<size_t>(n));
    out[n] = '\0';
    return n;
}

int32_t wpi_error_msg_build_ex(int32_t language, int32_t local_code, const char *simplified,
                               const char *traditional, const char *english, char *output,
                               int64_t output_size)
{
    if (output == nullptr || output_size <= 0) {
        return 0;
    }
    wpi_msg_choose(simplified, traditional, english, language, local_code, output, output_size);
    return 0;
}

int32_t wpi_svr_stat_mode_chk(int32_t state, int32_t mode)
{
    int32_t base;
    switch (state) {
    case 5:
        base = 1;
        break;
    case 3:
        base = 4;
        break;
    case 4:
        base = 7;
        break;
    default:
        return 0;
    }
    return base + (mode == 1 ? 0 : mode == 2 ? 1 : 2);
}
