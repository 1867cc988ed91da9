// What the logical-log and replication files share: the path in the
// configuration directory, the row loop over a file read whole, checked
// numbers and the whole-file write through the atomic replacement.
#pragma once

#include <stdint.h>

#include <string>

namespace wv::llog
{

constexpr int32_t kCannotAccess = -140;
constexpr int32_t kNoMemory = -503;
constexpr int32_t kBadValue = -803;
constexpr int32_t kWriteFailed = -4548;
// Longest line the loop takes; the rest of a longer one is skipped.
constexpr uint32_t kLineMax = 4095;

// CONFIG_PATH + "/" + name, or the bare name when CONFIG_PATH is empty.
std::string config_file(const char *name);

// Called for each data row after the first section line with the section's
// name; a negative code stops the loop.
using row_fn = int32_t (*)(void *arg, const char *section, const char *row);

// Reads the file whole and hands each data row on. -140 when it cannot be
// read; a bad section name or a failing row prints "Read <name> error in
// line %d" (lines counted from 1, skipped ones included) and gives its code.
int32_t for_each_row(const std::string &path, const char *name, row_fn fn, void *arg);

// A signed decimal within 32 bits, the whole text; no sign-less hex, no
// silent cut.
bool to_i32(const char *text, int32_t *out);

// A text that reads back as one word of a row: 1..127 characters, no
// blanks, tabs or line ends, not starting a comment.
bool is_word(const char *text);

// Replaces the file by text; 0, -140 (no temporary file) or -4548.
int32_t write_file(const std::string &path, const std::string &text);

} // namespace wv::llog
