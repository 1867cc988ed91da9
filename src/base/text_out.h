// Writing text into a caller's buffer of fixed capacity: everything that does
// not fit is cut at a character boundary of the text's code page, and the
// buffer always stays terminated. The message output and the error stack build
// all their texts this way, so no caller's buffer is ever overrun. Where the
// boundaries lie is the code pages' business: the writer is given the
// function that knows (the code-page module's fit_chars).
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "wv/wv_base.h"

namespace wv
{

// The longest prefix of text[0, len) of at most limit bytes that ends on a
// character boundary of code page cp.
using CharFit = size_t (*)(const char *text, size_t len, size_t limit, int32_t cp);

// Cuts at any byte: for texts that are not in a code page.
size_t fit_bytes(const char *text, size_t len, size_t limit, int32_t cp);

class TextOut
{
  public:
    // cap is the buffer's size with its terminator; a capacity of 0 (or a null
    // buffer) takes nothing.
    TextOut(char *buf, size_t cap, int32_t cp, CharFit fit);

    void put(const char *text, size_t len);
    void put(const char *text);
    void fill(char c, size_t n);
    void printf(const char *fmt, ...) WV_PRINTF(2, 3);
    void vprintf(const char *fmt, va_list args) WV_PRINTF(2, 0);

    // Room for direct writers: tail() takes at most room() bytes, then
    // advance() by what was written (the terminator is set again).
    char *tail() { return buf_ + len_; }
    size_t room() const { return cap_ > len_ ? cap_ - len_ - 1 : 0; }
    void advance(size_t n);
    // Marks the text as cut; later writes are dropped.
    void set_cut() { cut_ = true; }

    size_t len() const { return len_; }
    bool cut() const { return cut_; }

  private:
    char *buf_;
    size_t cap_;
    size_t len_ = 0;
    int32_t cp_;
    CharFit fit_;
    bool cut_ = false;
};

} // namespace wv
