// Internals of the inter-process services shared between their sources and
// tests.
#pragma once

#include <sys/types.h>

namespace wv::ipc
{

// Semaphores, segments and shared-memory objects: owner and group only.
constexpr mode_t kIpcMode = 0660;
// FIFOs: both sides open them read-write, which only the owner may.
constexpr mode_t kFifoMode = 0600;

} // namespace wv::ipc
