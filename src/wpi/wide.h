// Routines the UTF-16 twins share: a handle addressed by its kind number
// (1 environment, 2 connection, 3 statement, 4 descriptor, 5 LOB locator).
#pragma once

#include <stdint.h>

// Clears the records of a handle of kinds 1 to 5 after its tag check: 0, or
// -2 for a null handle, a wrong tag or another kind.
int32_t wpi_clear_diag_info(int32_t kind, void *handle);
// Adds a record (column and row -1) in the language and local code page of
// the handle's connection (the environment's own for kind 1); other kinds
// are ignored.
void wpi_add_diag_info(int32_t kind, void *handle, int32_t code);
// The local code page of the handle's connection (the environment's own for
// kind 1); 0 for other kinds.
int32_t wpi_get_local_coding(int32_t kind, const void *handle);
// UTF-16 (host order, n units, any alignment) to UTF-8 into out, which has
// room for what a count with out null answers: the byte count, or -1 for a
// surrogate without its partner.
int64_t wpi_utf16_to_utf8(const uint8_t *w, int64_t n, char *out);
