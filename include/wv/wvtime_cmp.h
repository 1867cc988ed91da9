/*
 * Ordering and hashing of `wvtime` values, and the table of time-zone region
 * names.
 *
 * Comparisons give -1, 0 or 1 and cannot fail. Zoned comparisons read a
 * value without zone (1000) as +08:00, as do the folds; equal instants (and,
 * for TIME WITH TIME ZONE, equal UTC times of day) fold equal whatever zone
 * they were written in.
 *
 * The region index is built and torn down by the host at start-up and
 * shutdown, before and after concurrent use; lookups read it without a lock
 * and scan the table while it is not ready, with the same answers.
 */
#ifndef WV_WVTIME_CMP_H
#define WV_WVTIME_CMP_H

#include "wvtime.h"

WV_BEGIN_DECLS

/* Year (signed) to fraction; the zone is ignored. */
WV_EXPORT int32_t wvtime_cmp(const wvtime *a, const wvtime *b);
WV_EXPORT int32_t wvtime_date_cmp(const wvtime *a, const wvtime *b);
WV_EXPORT int32_t wvtime_time_cmp(const wvtime *a, const wvtime *b);
/* Equal zones compare as written; otherwise UTC minute of day (a missing
   zone takes default_zone, or +08:00 when that is 1000 too), second,
   fraction. */
WV_EXPORT int32_t wvtime_time_tz_cmp(const wvtime *a, const wvtime *b, int32_t default_zone);
/* Equal zones compare as written; otherwise as instants. */
WV_EXPORT int32_t wvtime_datetime_tz_cmp(const wvtime *a, const wvtime *b);
/* The fields from the unit (2 month .. 7 fraction) down, in the reverse
   sense: 1 when a's are smaller, -1 when larger; other units give 0. */
WV_EXPORT int32_t wvtime_compare(const wvtime *a, const wvtime *b, int32_t unit);
/* a minus b in days, the ten days of the 1582 gap taken out when the two
   dates lie on either side of it; gap dates are not moved. */
WV_EXPORT int32_t wvtime_diff_day_without_glgl_adjust(const wvtime *a, const wvtime *b);

WV_EXPORT uint32_t wvtime_datetime_tz_get_hash_fold(const wvtime *v);
WV_EXPORT uint32_t wvtime_datetime_tz_get_hash_fold_fnv1a(const wvtime *v);
WV_EXPORT uint32_t wvtime_time_tz_get_hash_fold(const wvtime *v);
WV_EXPORT uint32_t wvtime_time_tz_get_hash_fold_fnv1a(const wvtime *v);

/* ---- Time-zone regions ---------------------------------------------------- */

typedef struct wvtime_time_zone_row {
    const char *name;   /* unique under case-insensitive comparison */
    const char *offset; /* "+hh:mm" */
} wvtime_time_zone_row;

#define WVTIME_TIME_ZONE_ROWS 535

WV_EXPORT extern const wvtime_time_zone_row global_time_zone[WVTIME_TIME_ZONE_ROWS];

/* One node per region row, linked in table order and in its bucket. */
typedef struct wvtime_time_zone_node {
    const wvtime_time_zone_row *row;
    uint32_t fold; /* of the upper-cased name */
    uint32_t pad;
    struct wvtime_time_zone_node *prev;
    struct wvtime_time_zone_node *next;
    struct wvtime_time_zone_node *bucket_next;
} wvtime_time_zone_node;

typedef struct wvtime_time_zone_index {
    int32_t ready; /* 1: lookups may use the index */
    int32_t count;
    wvtime_time_zone_node *first;
    wvtime_time_zone_node *last;
    void *table; /* the host's hash_table */
} wvtime_time_zone_index;

WV_EXPORT extern wvtime_time_zone_index global_time_zone_info;

/* Builds the index through the host's hash callbacks; without them, or
   when the host gives no table, the index stays not ready. */
WV_EXPORT void wvtime_time_zone_init(sess_ctx *session);
/* Tears the index down when it is ready. */
WV_EXPORT void wvtime_time_zone_deinit(sess_ctx *session);
WV_EXPORT void wvtime_time_zone_deinit_low(sess_ctx *session);
/* 1 and the offset text (7 bytes with its zero) copied to out when the name
   is a region name (ASCII case-insensitive); 0 otherwise. */
WV_EXPORT int32_t wvtime_time_zone_is_valid(const char *name, char *out);

WV_END_DECLS

#endif /* WV_WVTIME_CMP_H */
