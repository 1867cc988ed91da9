// The call trace: its switch and file, the writer of entries, the masking of
// secrets and the tables that name codes in entries.
#pragma once

#include <stdint.h>

#include "wv/wv_base.h"

WV_BEGIN_DECLS

#define WPI_TRC_DIR_SIZE 257
#define WPI_TRC_DEFAULT_FILE "./wpi_trace.log"
#define WPI_TRC_MSG_FILE "wpi_msg_trc.log"
// What begins every argument line of an entry: 19 blanks and three tabs.
#define WPI_TRC_ARG "                   \t\t\t"

// Empty: tracing is off. Written only during start-up.
extern char wpi_trc_dir[WPI_TRC_DIR_SIZE];

static inline int wpi_trc_on(void)
{
    return wpi_trc_dir[0] != '\0';
}

// "0" switches the trace off, "1" writes to ./wpi_trace.log, another value
// is the path; a path longer than 256 bytes leaves the trace off (a cut path
// would name another file) with a warning in the event log. A null or empty
// value switches it off.
void wpi_trace_init(const char *value);
// One entry: prefix, text, newline, one write. The result of closing the
// file, or 0 when it could not be opened.
int32_t wpi_trace(const char *format, ...) WV_PRINTF(1, 2);

// User names, passwords, PINs: "****" when given, "NULL" when not.
const char *wpi_trc_mask(const void *secret);

// The name tables: a fixed text for every code.
const char *wpi_trc_get_hndl_type(int32_t code);
const char *wpi_trc_get_type(int32_t code);
const char *wpi_trc_get_identifiertype_type(int32_t code);
const char *wpi_trc_get_env_attr(int32_t code);
const char *wpi_trc_get_con_attr(int32_t code);
const char *wpi_trc_get_stmt_attr(int32_t code);
const char *wpi_trc_get_obj_desc_attr_id(int32_t code);
const char *wpi_trc_get_obj_attr_id(int32_t code);
const char *wpi_trc_get_diag_id(int32_t code);
const char *wpi_trc_get_desc_field_id(int32_t code);
const char *wpi_trc_get_param_type(int32_t code);
const char *wpi_trc_get_c_type(int32_t code);
const char *wpi_trc_get_d_type(int32_t code);
const char *wpi_trc_get_col_attr_id(int32_t code);
const char *wpi_trc_get_bulk_op(int32_t code);
const char *wpi_trc_get_fetch_type(int32_t code);
const char *wpi_trc_get_setpos_op(int32_t code);
const char *wpi_trc_get_setpos_locktype(int32_t code);
// Request command codes; nothing in the library prints them itself.
const char *wpi_trc_get_cmd(int32_t code);

WV_END_DECLS
