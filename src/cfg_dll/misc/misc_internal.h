// What the small configuration files share inside the module.
#pragma once

#include <stdarg.h>
#include <stdint.h>

#include <string>

namespace wv::misc
{

constexpr int32_t kBadKey = -802;
constexpr int32_t kBadValue = -803;
constexpr int32_t kNoMemory = -503;

// Standard error only.
void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Standard error and the event log at the level, without the line end there.
void tell(int32_t level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// A value the reader handed on, as an unsigned 32-bit number read with base
// 0 (decimal, 0x hexadecimal, a leading 0 octal); false for a text that is no
// such number, has anything after it or does not fit 32 bits. The text loses
// its trailing blanks.
bool read_u32(char *text, uint32_t *out);

// CONFIG_PATH, "/" and name; the bare name when CONFIG_PATH is empty. A
// caller's path is used as given; one over 256 characters gives an empty
// text, which the callers refuse with -803.
std::string file_path(const char *given, const char *name);

// Test seam: the core count the thread placement sees; 0 asks the machine.
extern int32_t g_cpu_num_override;

} // namespace wv::misc
