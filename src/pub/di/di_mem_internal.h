// Internals of the call interface's allocation tracker, shared with its tests.
#pragma once

#include "wv/wpi_mem_track.h"

namespace wv::di
{

// Bucket of an address: the XOR of its four low bytes.
uint32_t bucket_of(const void *p);
// Records p (a null p is ignored); may switch tracking off when the table
// cannot grow.
void add_to_mgmt(wpi_mem_mgmt_t *mgmt, void *p, int64_t size, const char *file, int32_t line);
// Empties the record of p; a pointer without a record is ignored.
void remove_from_mgmt(wpi_mem_mgmt_t *mgmt, const void *p);

} // namespace wv::di
