// The connection's result codes, date formats and conversion context: what
// the handle records and the conversions need of a connection without its
// session part.
#pragma once

#include <stdint.h>

#include "wpi/core/conn.h"

#define WPI_CODE_OK 70000
#define WPI_WARN_ATTR_CHANGED 70006
#define WPI_WARN_CHALLENGE 70016

// ---- Date formats and conversion context --------------------------------------------------

void wpi_init_dtfmt(wpi_dtfmt *holder);
// 0 for an empty text, 70000, or WPI_ERR_DATE_STRING with no format left.
int32_t wpi_parse_dtfmt(const char *text, wpi_dtfmt *holder, char decimal_char);
void wpi_clear_dtfmt(wpi_dtfmt *holder);
void wpi_deinit_dtfmt(wpi_dtfmt *holder);
// A text over 75 bytes is refused (WPI_ERR_DATE_STRING) and leaves no format of that kind.
int32_t wpi_set_dtfmt_str(int32_t kind, wpi_con *con, const char *text, uint32_t length,
                          char decimal_char);
int32_t wpi_set_dtfmt(wpi_con *con);
void wpi_set_dfm_info(dfm *format, int32_t language, int32_t code_page, int32_t fraction_digits,
                      char decimal_char);
int32_t wpi_cnvt_charset_to_dbcharset(int32_t code_page);
void wpi_init_zone_info(zone_info *zone, const wpi_con *con);
void wpi_set_dynamic_zone_info(zone_info *zone, wpi_con *con, const wpi_desc_rec_fmt *record);
void wpi_release_dynamic_zone_info(zone_info *zone, wpi_con *con);
// text holds WPI_DT_TEXT_SIZE bytes.
int32_t wpi_cdate_to_char(const wpi_cdate *date, zone_info *zone, char *text);
int32_t wpi_ctime_to_char(const wpi_ctime *time, zone_info *zone, char *text);
int32_t wpi_ctimestamp_to_char(const wpi_ctimestamp *ts, zone_info *zone, char *text);
int32_t wpi_ddatetime_to_char(const wvtime *value, zone_info *zone, char *text,
                              const wpi_dtype_info *dtype);
