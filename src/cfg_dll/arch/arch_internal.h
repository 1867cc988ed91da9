// Shared by the sources of the archive configuration: the process's record,
// the reporting seam, the parameters read and small list helpers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "wv/arch_cfg.h"

extern arch_cfg_sys_t g_arch;

// Where a refusal text goes: standard error, the event log, or both.
constexpr int32_t ARCH_OUT = 1;
constexpr int32_t ARCH_LOG = 2;
constexpr int32_t ARCH_BOTH = 3;

// Test seam: every text this module prints or logs passes through here
// (where: ARCH_OUT and/or ARCH_LOG; level: the event-log level).
extern void (*arch_out_hook)(int32_t where, int32_t level, const char *text);

void arch_say(int32_t where, int32_t level, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
// Standard error, and the same line without its final newline in the log at
// ERROR.
void arch_report(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Server parameters.
uint32_t arch_par(uint32_t index);
const char *arch_self_inst(void);
uint32_t arch_self_port(void);

bool arch_eq(const char *a, const char *b);
void arch_upper(char *s);
// Copies at most cap-1 bytes; false (dst emptied) when src is longer.
bool arch_copy(char *dst, size_t cap, const char *src);

void arch_list_append(arch_cfg_sys_t *sys, arch_cfg *r);
void arch_list_unlink(arch_cfg_sys_t *sys, arch_cfg *r);
bool arch_list_has(const arch_cfg_sys_t *sys, const arch_cfg *r);
uint32_t arch_count(const arch_cfg_sys_t *sys, uint16_t type);
arch_cfg *arch_new_record(const char *name);

uint32_t arch_atomic_read(const uint32_t *v);
void arch_atomic_write(uint32_t *v, uint32_t value);

// The model written into a string, then the file replaced (lock held).
// Open failures give -140, later ones -4548; the old file stays whole.
int32_t arch_write_file_locked(void);
