// Shared between the number format compiler and TO_NUMBER.
#pragma once

#include <stdint.h>

namespace wv::nfmt
{

enum class Table { Prefix, PostfixPrefix, PostfixPostfix };

// -6129 when the table forbids elem with the elements of set, else 0.
int32_t restrict_check(Table table, uint32_t elem, uint32_t set);

} // namespace wv::nfmt
