// The call interface's message tables: every result code that the interface
// reports without a text of its own has a row here, the same message in
// Simplified Chinese, Traditional Chinese (both GB18030) and English (ASCII).
// The rows are generated from src/wpi/core/wpi_msg.tsv into wpi_msg_table.cpp.
#pragma once

#include <stdint.h>

#include "wv/wv_base.h"

WV_BEGIN_DECLS

// Language ids of a handle.
#define WPI_LANG_CN 0
#define WPI_LANG_EN 1
#define WPI_LANG_CNT_HK 2

// A reserved row holds three empty texts, never a null pointer.
typedef struct wpi_msg_row {
    const char *zh; // Simplified Chinese, GB18030
    const char *tw; // Traditional Chinese, GB18030
    const char *en; // English, ASCII
} wpi_msg_row;

#define WPI_ERR_INFO_ROWS 118   // -70000 - code: -70000 .. -70117
#define WPI_WARN_INFO_ROWS 16   // code - 70000: 70000 .. 70015
#define SVR_WARN_INFO_ROWS 27   // code - 100: 100 .. 126
#define WPI_SVR_MD_STAT_ROWS 10 // row of wpi_svr_stat_mode_chk

extern const wpi_msg_row wpi_err_info[WPI_ERR_INFO_ROWS];
extern const wpi_msg_row wpi_warn_info[WPI_WARN_INFO_ROWS];
extern const wpi_msg_row svr_warn_info[SVR_WARN_INFO_ROWS];
extern const wpi_msg_row wpi_svr_md_stat[WPI_SVR_MD_STAT_ROWS];

// The row of a result code, or null for a code that has none (the server's
// own codes, 0, and codes past a table's end): such codes travel with a text.
const wpi_msg_row *wpi_msg_row_of_code(int32_t code);

// Writes the text of a row's triple that fits the language and local code
// page into out (at most out_size bytes, terminator included, cut between
// characters) and returns its length: language 0 the Simplified text, in UTF-8
// when local_code is 1, else as stored; language 2 the Traditional text, in
// UTF-8 when local_code is 1, else in Big5; any other language the English
// text. out_size must be at least 1.
int64_t wpi_msg_choose(const char *zh, const char *tw, const char *en, int32_t language,
                       int32_t local_code, char *out, int64_t out_size);

// A text of the operating system, in its code page os_code, as a record of
// a handle whose code page is local_code takes it: from UTF-8 into the
// handle's code page, or from the system's into UTF-8, when the two differ
// and one of them is UTF-8; otherwise as it is. At most out_size bytes are
// written, terminator included; returns the length.
int64_t wpi_os_text_for(const char *text, int32_t os_code, int32_t local_code, char *out,
                        int64_t out_size);

// The same for a connection's language and code page; 0. The caller's
// output_size bounds what is written (terminator included).
int32_t wpi_error_msg_build_ex(int32_t language, int32_t local_code, const char *simplified,
                               const char *traditional, const char *english, char *output,
                               int64_t output_size);

// Row of wpi_svr_md_stat for a server state (3 mount, 4 open, 5 suspend) and
// mode (1 primary, 2 standby, else normal); 0 for any other state.
int32_t wpi_svr_stat_mode_chk(int32_t state, int32_t mode);

WV_END_DECLS
