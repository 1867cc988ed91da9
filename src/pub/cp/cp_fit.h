// Character boundaries for the bounded text writer of the base module.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/text_out.h"

namespace wv
{

// The longest prefix of text[0, len) of at most limit bytes that ends on a
// character boundary of code page cp. Code pages without character lengths
// (0, unknown ids) cut at any byte.
size_t fit_chars(const char *text, size_t len, size_t limit, int32_t cp);

// A writer into buf that cuts at character boundaries of cp.
inline TextOut cp_text_out(char *buf, size_t cap, int32_t cp)
{
    return TextOut(buf, cap, cp, fit_chars);
}

} // namespace wv
