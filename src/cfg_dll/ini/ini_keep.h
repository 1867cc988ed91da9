// Parameters that the system itself keeps in step with its state (REP_INI
// follows what replicates): changed in wv.ini whatever their row's kind.
#pragma once

#include <stdint.h>

#include "wv/wv_base.h"

// Writes the integer value of row index into wv.ini: the file re-read into
// its image, the row marked as held by the file, the whole file rewritten as
// a change by name rewrites it. 0, -837 for a row that is not an integer, or
// the rewrite's code (the file then as it was).
int32_t ini_keep_value_in_file(sess_ctx *ctx, uint32_t index, uint32_t value);
