// Failure injection for the call interface's allocator: the test program is
// linked with --wrap=di_malloc, so every allocation of the module under test
// passes through here. The library is not changed.
#pragma once

#include <stdint.h>

namespace allocfault
{

// Allocation number n (from 0) after this call fails, and every later one
// while `sticky` is set; the others go through.
void fail_at(int n, bool sticky = false);
// Allocation n (from 0) among those made in a source file whose path ends
// in `file` (a literal: it is kept) fails; the others go through.
void fail_from(const char *file, int n);
void disarm();
// Allocations seen since the last fail_at or disarm.
int seen();

// The same for the operating-system layer's os_malloc, counted apart:
// allocation n (from 0) after this call fails; -1 disarms.
void os_fail_at(int n);
// os_malloc calls seen since the last os_fail_at.
int os_seen();

// Calls fn(arg) at every allocation until cleared with a null fn; a test
// looks at what the allocating code holds at that moment.
void on_alloc(void (*fn)(void *), void *arg);

// Fills every allocation that goes through with the byte until cleared with
// -1, so that a test sees which bytes the allocating code leaves unset.
void fill(int byte);

// Calls fn(p, arg) at every di_free of a non-null p, before the memory goes
// back, until cleared with a null fn: a test reads what a block held when it
// was given back. Needs the program linked with --wrap=di_free.
void on_free(void (*fn)(void *p, void *arg), void *arg);

// Arms in the constructor, disarms in the destructor.
class Scope
{
  public:
    explicit Scope(int n, bool sticky = false) { fail_at(n, sticky); }
    ~Scope() { disarm(); }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
};

} // namespace allocfault
