// Shared between the number format compiler and TO_NUMBER.
#pragma once

#include <stdint.h>

#include "wv/xdec_fmt.h"

namespace wv::nfmt
{

enum class Table { Prefix, PostfixPrefix, PostfixPostfix };

// -6129 when the table forbids elem with the elements of set, else 0.
int32_t restrict_check(Table table, uint32_t elem, uint32_t set);

// num_to_char_fmt_init without clearing the two element lists, which are
// read only below their counts: for the entries that compile a format of
// their own for one call.
void init_for_call(num_to_char_fmt *fmt);

} // namespace wv::nfmt
