// Application values into server values: the one entry that turns a value
// of a C type into the server form of a column, parameter or field type.
#pragma once

#include <stdint.h>

#include "wpi/conv/ctype_map.h"

// The dispatcher is exported (wv/wpi_conv.h): source, its length (-3:
// NUL-terminated text), C type, destination, its capacity, the target type,
// the context; out bytes written, source characters used, source bytes
// used. The result of the cell, or the dispatcher's own WPI_ERR_BUFFER_LEN,
// WPI_ERR_NO_CONVERSION and 70001 (the value goes out as NULL).
#include "wv/wpi_conv.h"
