// The LOB locator calls' inner forms.
#pragma once

#include <stdint.h>

#include "wpi/core/lob_hndl.h"

struct wpi_con;

// wide: the application's text is UTF-16.
int16_t wpi_lob_read_inner(wpi_lob *lob, uint64_t start, int16_t ctype, int64_t count, void *buffer,
                           int64_t buffer_length, int64_t *units, int64_t *bytes, int32_t wide);
int16_t wpi_lob_write_inner(wpi_lob *lob, uint64_t start, int16_t ctype, const void *data,
                            uint64_t length, uint64_t *units_written, int32_t wide);
