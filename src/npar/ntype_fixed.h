// The fixed record length of a type, from the type table of wv/ntype_code.h:
// the one answer the value readers and writers of the other modules ask
// instead of keeping a list of their own.
#pragma once

#include <stdint.h>

#include "wv/ntype.h"

// The record length of a fixed-width type code; 0 for a type of variable
// width and for one whose width is its descriptor's (CHAR, BINARY).
uint32_t ntype_get_fixed_len_low(uint16_t code);
// The same for a descriptor, whose declared length is the width of a CHAR or
// a BINARY.
uint32_t ntype_get_fixed_len(const ntype *t);
