/*
 * The stored row record: its frame, shared by every writer of records (the
 * tuple writers and the batch-to-record bridge) and by the test parser.
 *
 *   0-1      record length L, big-endian, 15 bits: the whole record
 *   2..      flag map: 2 bits per stored position, four to a byte, lowest
 *            pair first (0 value, 1 changed value, 3 NULL)
 *   then     main area: fixed-width fields at their width (reserved, and
 *            zeroed, when NULL), variable fields behind a length prefix
 *            (0x80|len up to 127, else two bytes big-endian), nothing for
 *            a NULL variable field
 *   then     appended area: each position with its own prefix (0xE0 NULL,
 *            0x80|state<<5|len up to 31, state<<5|len>>8 and len&0xFF up to
 *            8191)
 *   then     object part: 16-byte object id unless not stored, row info
 *   then     trailer (little-endian numbers): with the transaction trailer
 *            [extra 6][row id 6][rollback 7][transaction id 6]; without it
 *            [empty rollback 7][row id 6][transaction id 6]
 */
#ifndef WV_NREC_H
#define WV_NREC_H

#include "wv_base.h"

WV_BEGIN_DECLS

#define NREC_LEN_MAX 32767u /* the length word has 15 bits */

/* Flag-map pairs. */
#define NREC_PAIR_VALUE 0u
#define NREC_PAIR_CHANGED 1u
#define NREC_PAIR_NULL 3u

/* Main-area length prefixes. */
#define NREC_SHORT_LEN_MAX 127u
#define NREC_LONG_LEN_MAX 32767u

/* Appended-area prefixes. */
#define NREC_APP_NULL 0xE0u
#define NREC_APP_SHORT_LEN_MAX 31u
#define NREC_APP_LONG_LEN_MAX 8191u

/* Trailer parts. */
#define NREC_ROWID_LEN 6u
#define NREC_TRX_ID_LEN 6u
#define NREC_ROLLBACK_LEN 7u
#define NREC_EXTRA_LEN 6u
#define NREC_OID_LEN 16u
#define NREC_ROWINFO_SIZE 21u /* what the size functions count for the row info */

/* Codes of the record writers and readers. */
#define NREC_EC_TOO_LONG (-2665) /* "Record length exceed maximum size" */
#define NREC_EC_ENCRYPT (-6148)  /* "fail to encrypt" */
#define NREC_EC_BAD_RECORD (-543)

/* The bytes of an empty rollback pointer. */
WV_EXPORT extern const uint8_t nrec_empty_rollback[NREC_ROLLBACK_LEN];

/* 2 + ceil(stored / 4). */
static inline uint32_t nrec_header_size(uint32_t stored)
{
    return 2u + (stored + 3u) / 4u;
}

/* The trailer's length for a descriptor's four trailer flags. */
static inline uint32_t nrec_trailer_size(int trx_trailer, int rowid_not_stored, int extra_value,
                                         int empty_rollback)
{
    uint32_t n;
    if (trx_trailer)
        n = rowid_not_stored ? 13u : 19u;
    else
        n = empty_rollback ? 19u : 12u;
    if (trx_trailer && extra_value)
        n += NREC_EXTRA_LEN;
    return n;
}

/* The length a main-area prefix takes for a field of len bytes. */
static inline uint32_t nrec_prefix_size(uint32_t len)
{
    return len <= NREC_SHORT_LEN_MAX ? 1u : 2u;
}

/* The length an appended prefix takes for a field of len bytes. */
static inline uint32_t nrec_app_prefix_size(uint32_t len)
{
    return len <= NREC_APP_SHORT_LEN_MAX ? 1u : 2u;
}

/* The record length word; bit 15 is not part of it. */
static inline uint32_t nrec_get_len(const uint8_t *rec)
{
    return ((uint32_t)(rec[0] & 0x7Fu) << 8) | rec[1];
}

WV_END_DECLS

#endif /* WV_NREC_H */
