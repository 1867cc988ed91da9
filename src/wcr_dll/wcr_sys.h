// What the version-3 entry points ask of the single-disk library.
#pragma once

#include <stdint.h>

namespace wv::wcr
{
bool single_is_open();
uint32_t single_version();
} // namespace wv::wcr
