// What the run-time configuration and the file editor share.
#pragma once

#include <stdint.h>

#include <string>

namespace wv::slog
{

constexpr int32_t kNoMemory = -503;
constexpr uint32_t kLineMax = 4095;

// CONFIG_PATH + "/sqllog.ini".
std::string sqllog_path();

// The file read whole under the file lock; false when it cannot be opened.
bool read_locked(const std::string &path, std::string *text);

// A number by the host's reader (slot 24), or a plain unsigned decimal when
// the slot is empty; the reader's negative code when it is none.
int32_t read_number(const char *text, uint64_t *out);

// The three global keys: their index (0..2) or -1, and their ranges.
int32_t global_key(const char *name);
bool global_in_range(int32_t key, const char *value, uint32_t *out);

} // namespace wv::slog
