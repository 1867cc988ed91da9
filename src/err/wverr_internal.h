// Shared state and helpers of the error catalogue, its conversions and the
// error stack.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/check.h"
#include "err/wverr_table.h"
#include "pub/cp/cp_fit.h"
#include "wv/hash.h"
#include "wv/mout.h"
#include "wv/wverr.h"

namespace wv::err
{

// ---- Chains of rows keyed by code (catalogue rows, substitution rows) -------------

template <class Row> void chain_link(hash_table *index, Row &row)
{
    hash_cell &cell = index->arr[wv_hash_bucket(static_cast<uint32_t>(row.code), index->size)];
    row.next = static_cast<Row *>(cell.head);
    cell.head = &row;
    index->count++;
}

template <class Row> const Row *chain_find(const hash_table *index, int32_t code)
{
    if (index == nullptr)
        return nullptr;
    auto *row = static_cast<const Row *>(
        index->arr[wv_hash_bucket(static_cast<uint32_t>(code), index->size)].head);
    while (row != nullptr && row->code != code)
        row = row->next;
    return row;
}

// The text of a language: 0 Simplified, 2 Traditional, any other English.
inline const char *by_language(int32_t language, const char *cn, const char *tw, const char *en)
{
    if (language == MOUT_LANG_CN)
        return cn;
    if (language == MOUT_LANG_CNT_HK)
        return tw;
    return en;
}

// ---- Catalogue -------------------------------------------------------------------

// 1 once wverr_sys_init has built the catalogue (acquire read).
bool catalogue_ready();
// Whether the code substitution index exists.
bool cvt_ready();
// The process's language, from the locale at start-up.
int32_t process_language();
// The row of exactly this code (no fallback); null before start-up.
const wverr_inf *lookup_exact(int32_t code);
// The generated row a catalogue row was filled from.
const wverr_row &stored_row(const wverr_inf *inf);
// The UTF-8 text of a generated row in a language (English for any language
// but 0 and 2).
const char *utf8_text(const wverr_row &row, int32_t language);

// ---- Conversions through the installed converter pair ---------------------------

struct Cvt {
    int32_t rc = 0;      // 0, WV_CP_OUT_FULL, or an error code
    size_t src_used = 0; // source bytes converted
    size_t written = 0;  // bytes written, without terminator
};

// Converts len bytes of src (to UTF-8 from code page cp, or from UTF-8 to cp)
// into at most room bytes of out; nothing is terminated. Code page 1 copies,
// cut at a character boundary. EC_CVT_LIB_MISSING without the converter,
// EC_CODEPAGE_NOT_SUPPORTED for a code page outside 1 to 11.
WV_MUST_USE Cvt convert(bool to_utf8, const char *src, size_t len, int32_t cp, char *out,
                        size_t room);
// The bytes the whole conversion of src writes (after a WV_CP_OUT_FULL).
size_t converted_length(bool to_utf8, const char *src, size_t len, int32_t cp);

// Writes a catalogue text into out: each "%s" takes the next of the n
// arguments (a missing one writes nothing). Arguments are converted from
// code page arg_cp to UTF-8, except with arg_cp 0 or 1 or without the
// converter, when they are copied.
void expand(TextOut &out, const char *text, const char *const *args, int n, int32_t arg_cp);

} // namespace wv::err
