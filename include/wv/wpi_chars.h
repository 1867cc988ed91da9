/*
 * Two small calls of the client's own tools. wpi_is_oracle_client tells
 * whether a client-compatibility code (7 or 8) asks character results that
 * do not fit the application's buffer to be cut rather than refused.
 * wpi_calc_chars_len counts the whole characters of len bytes of data in
 * code_page (len WSQL_NTS (-3): up to the terminator): *chars and *bytes
 * receive the count and the bytes they take, both 0 for a null text, up to
 * the last whole character when the text ends inside one. It answers 0.
 */
#ifndef WV_WPI_CHARS_H
#define WV_WPI_CHARS_H

#include <stdbool.h>
#include <stdint.h>

#include "wv_base.h"

WV_BEGIN_DECLS

WV_EXPORT bool wpi_is_oracle_client(int32_t code);
WV_EXPORT int32_t wpi_calc_chars_len(const char *data, int64_t len, int32_t code_page,
                                     int64_t *chars, int64_t *bytes);

WV_END_DECLS

#endif /* WV_WPI_CHARS_H */
