// Helpers shared by the runtime utilities. Character classes are plain ASCII
// so that no locale setting of the host changes what a check accepts.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace wv {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_alnum(char c) { return is_digit(c) || is_alpha(c); }
// Blank, tab, CR or LF.
constexpr bool is_space4(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Longest path in characters; a path buffer holds one more byte.
constexpr size_t kPathMax = 256;

// Splits the list [begin, end) at sep into slots of kPathMax + 1 bytes, as
// utl_path_arg_decode does, without touching the list itself. Blanks, tabs, CR
// and LF around the whole list are ignored.
int32_t path_list_decode(const char *begin, const char *end, char sep, uint32_t max,
                         int32_t exact, uint32_t *count_out, char *entries);

}  // namespace wv
