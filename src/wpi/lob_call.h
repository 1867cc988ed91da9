// The LOB locator calls' inner forms and the decoders of the locator bytes
// that row data and out parameters carry.
#pragma once

#include <stdint.h>

#include "wpi/lob_hndl.h"

struct wpi_con;

// The smallest locator forms: in row without table information, and the
// whole form below and from protocol level 9.
#define WPI_LOB_FORM_SHORT 13u
#define WPI_LOB_FORM_OLD 43u
#define WPI_LOB_FORM_FULL 47u

// The form's size of a connection (43 or 47).
uint32_t wpi_lob_form_size(const wpi_con *con);
// Decode a locator form of len bytes into info. 0 with the form's size in
// *size (the in-row data starts there), or WPI_ERR_INVALID_MSG for a form shorter than
// it says; info is then unchanged.
int32_t wpi_read_inrow_lob_info(const wpi_con *con, wpi_lob_info *info, const uint8_t *bytes,
                                uint32_t len, int32_t with_table, uint32_t *size);
int32_t wpi_read_outrow_lob_info(const wpi_con *con, wpi_lob_info *info, const uint8_t *bytes,
                                 uint32_t len, int32_t with_table);

// wide: the application's text is UTF-16.
int16_t wpi_lob_read_inner(wpi_lob *lob, uint64_t start, int16_t ctype, int64_t count, void *buffer,
                           int64_t buffer_length, int64_t *units, int64_t *bytes, int32_t wide);
int16_t wpi_lob_write_inner(wpi_lob *lob, uint64_t start, int16_t ctype, const void *data,
                            uint64_t length, uint64_t *units_written, int32_t wide);
