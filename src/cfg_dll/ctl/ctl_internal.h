// What the control-file sources share: list helpers, the parse with its
// check-byte verdict, and the test seams.
#pragma once

#include <stdint.h>

#include "wv/ctl.h"

// Appends to the owner's list and raises its count.
void ctl_internal_append_ts(ctl_info *info, ctl_ts *ts);
void ctl_internal_append_file(ctl_ts *ts, ctl_fil *f);
void ctl_internal_append_huge_path(ctl_ts *ts, ctl_huge_path *hp);
void ctl_internal_insert_hts_tail(ctl_info *info, ctl_hts *hts);
// A huge tablespace with a zeroed path block of `cap` slots (no paths yet).
ctl_hts *ctl_internal_hts_alloc(uint16_t cap);
void ctl_internal_hts_free(ctl_hts *hts);

// ctl_image_parse; *bad_sum tells a check-byte mismatch from other damage.
int32_t ctl_internal_parse(const uint8_t *image, uint32_t len, const char *path, uint8_t n_copy,
                           const wvtime *now, ctl_info **out, bool *bad_sum);

namespace wv::ctl
{
// Test seam: every sleep of the retries goes through here (milliseconds).
extern void (*g_sleep)(uint32_t ms);
} // namespace wv::ctl
