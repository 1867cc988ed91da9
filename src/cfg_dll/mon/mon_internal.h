// What the monitor files share inside the module.
#pragma once

#include <stdint.h>

namespace wv::mon
{

constexpr int32_t kDup = -801;
constexpr int32_t kBadKey = -802;
constexpr int32_t kBadValue = -803;
constexpr int32_t kNoMemory = -503;

// Standard error only; standard output only.
void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void say_out(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Standard error and the event log at ERROR (without the line end there).
void tell(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// An integer value as the monitor files read it: zeros only are 0, other
// texts base 0 (0x hexadecimal, a leading 0 octal). False for a text that
// fails the reader's integer test, is not wholly a number of that base or
// does not fit 32 bits. The text loses its trailing blanks.
bool read_u32(char *text, uint32_t *out);

// The row of a known key (any case), -1 for an unknown one; kind 0 integer.
int32_t key_row(const char *key, int32_t *kind);

// host:port as the monitor files write an address: the port after the last
// colon (1 to 5 digits, at most 65534), a bracketed host a valid IPv6
// address kept without its brackets, a host of at most 64 characters
// (host holds 65 bytes). 0 or -803.
int32_t split_addr(const char *text, char *host, uint16_t *port);

// Where a refusal text goes: the caller's buffer when it gave one, else
// standard error (or standard output). A text that does not fit the buffer
// leaves it empty and is remembered, never cut.
struct Sink {
    char *buf = nullptr;
    uint32_t size = 0;
    bool overflow = false;

    void put(bool to_stdout, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
    void err(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
};

// A path value: valid, one trailing separator cut, at most 256 characters
// (out holds 257 bytes). False when refused.
bool path_value(const char *value, char *out);

} // namespace wv::mon
