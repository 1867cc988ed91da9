// The typed value record: node sizes, stored lengths, and the two forms of
// a LOB locator.
#include <string.h>

#include "base/codec.h"
#include "npar/ntype_fixed.h"
#include "wv/dop_data.h"
#include "wv/mbs.h"
#include "wv/nstr.h"
#include "wv/ntype_code.h"

namespace
{

// Converts LOB locators between a value form and a shorter record form, and computes node sizes,
// row-size estimates and stored lengths for typed values. A locator's first byte gives its kind:
// kind 1 carries its data inline after the head, while kinds 2 and 4 are fixed-size heads, and
// kind 4 also keeps an 8-byte word. The from_rec functions check records with rec_ok before
// copying. nstr_lob_fill_extend_data_invalid rebuilds the extension bytes that the record form
// drops. kNullLen is the length reported for null values.
constexpr uint32_t kNullLen = 0xFFFFFFFFu;

// Kind byte of a locator.
constexpr uint8_t kInRow = 1;
constexpr uint8_t kOut = 2;
constexpr uint8_t kOutExt = 4;

// Kind 4's record adds the 8-byte word to the 21 bytes that kind 2 keeps, giving 29.
constexpr uint32_t kRecLenOut = 21;
constexpr uint32_t kRecLenOutExt = 29;
constexpr uint32_t kExtOff = 21;  // the extension of the value form
constexpr uint32_t kWordOff = 39; // its 8-byte word (kind 4)
// Offset of kind 1's little-endian 32-bit data length, after the kind byte and 8 more bytes.
constexpr uint32_t kDataLenOff = 9;

// A record form is whole: long enough for its kind and, for kind 1, its
// length field agrees with the record's length.
bool rec_ok(const uint8_t *rec, uint32_t rec_len)
{
    wv::ByteReader r(rec, rec_len);
    uint8_t kind = r.u8();
    switch (kind) {
    case kInRow: {
        r.skip(8);
        uint32_t n = r.u32le();
        // A kind 1 record is its head plus exactly the number of data bytes its length field
        // names, so any other total is rejected.
        return r.ok() && n == rec_len - DOP_LOB_REC_HEAD_LEN;
    }
    case kOut:
        // Kinds 2 and 4 only need enough bytes, and ok() turns false once a skip runs past
        // rec_len.
        r.skip(kRecLenOut - 1);
        return r.ok();
    case kOutExt:
        r.skip(kRecLenOutExt - 1);
        return r.ok();
    default:
        return false;
    }
}

} // namespace

extern "C" {

const int32_t dop_node_size_array[DOP_NODE_SIZE_ARR_LEN] = {
    80, 80, 80, 8,  0,  8,  8,  8,  16, 36, // 0-9
    8,  16, 80, 0,  20, 20, 20, 80, 80, 80, // 10-19
    16, 28, 20, 20, 36, 36, 20, 20, 24, 0,  // 20-29
};

// Ties the table widths to the structures they size, so a layout change stops the build instead of
// leaving the sizes stale.
static_assert(sizeof(nstr) == 80 && sizeof(dop_i4) == 8 && sizeof(dop_i8) == 16 &&
              sizeof(dop_dec) == 36 && sizeof(dop_time) == 20 && sizeof(dop_ivl_ym) == 16 &&
              sizeof(dop_ivl_dt) == 28 && sizeof(dop_rowid) == 24);

WV_EXPORT uint32_t dop_calc_node_size(const ntype *t)
{
    // Types past the table get size 0, just as the table's own 0 entries do.
    return t->type < DOP_NODE_SIZE_ARR_LEN ? static_cast<uint32_t>(dop_node_size_array[t->type])
                                           : 0;
}

WV_EXPORT uint64_t dop_estimate_row_max_size(const ntype *types, uint32_t count)
{
    uint64_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const ntype &t = types[i];
        // Types flagged in the nstr table add their declared length on top of the node size, and
        // the 64-bit sum keeps many wide columns from wrapping.
        sum += dop_calc_node_size(&t);
        if (t.type < NTYPE_FLAG_ARR_LEN && ntype_represent_nstr_flag_arr[t.type] != 0)
            sum += t.len;
    }
    return sum;
}

WV_EXPORT uint32_t dop_data_get_len(const dop_data *v, const ntype *t)
{
    // Booleans are checked first, so only the empty flag makes them null and other null flags
    // still give 4.
    if (t->type == NTYPE_BOOLEAN)
        return v->flag == DOP_FLAG_EMPTY ? kNullLen : 4;
    if (DOP_IS_NULL(v->flag))
        return kNullLen;
    switch (t->type) {
    case 0:
    case 17:
        return t->len;
    case 1:
    case 2: {
        // Length plus trailing blanks, capped at the declared length and summed in 64 bits; for
        // example, len 5, blanks 3 and declared 6 give 6.
        uint64_t n = uint64_t{v->str.len} + v->str.n_blank;
        return n < t->len ? static_cast<uint32_t>(n) : t->len;
    }
    case 12:
    case 18:
    case 19:
        return v->str.len;
    case 9:
        // The stored-length byte; a damaged one never reaches past the cell.
        return v->dec.v.len <= XDEC_REC_MAX_LEN ? v->dec.v.len : XDEC_REC_MAX_LEN;
    // The lengths value records have always had where they differ from the
    // type table's fixed widths.
    case NTYPE_VERSION:
        return 14;
    case NTYPE_NULL:
    case NTYPE_BTR_POINTER:
        return 0;
    default:
        return ntype_get_fixed_len(t);
    }
}

WV_EXPORT uint32_t dop_data_get_blob_len(const dop_data *v, const ntype *t)
{
    if (DOP_IS_NULL(v->flag))
        return 0;
    if (t->type == NTYPE_BLOB || t->type == NTYPE_VARBINARY || t->type == NTYPE_TEXT)
        return v->str.len;
    return 0;
}

WV_EXPORT int32_t dop_lob_is_in_row(const dop_data *v)
{
    if (DOP_IS_NULL(v->flag))
        return 1;
    // Null counts as in row, an empty or missing buffer counts as not in row, and otherwise the
    // kind byte decides.
    return v->str.len > 0 && v->str.data != nullptr && v->str.data[0] == kInRow ? 1 : 0;
}

WV_EXPORT uint32_t dop_data_get_clen(const char *bytes, uint32_t len, uint32_t *incomplete)
{
    uint32_t tail = 0;
    uint32_t n = len > 0 ? wv_mbstrlen_end(bytes, len, &tail) : 0;
    if (incomplete != nullptr)
        *incomplete = tail;
    // The incomplete-tail count is added to the character count and is also passed back through
    // incomplete when that pointer is given.
    return n + tail;
}

WV_EXPORT uint32_t dop_lob_size_calc_to_rec(const uint8_t *locator)
{
    switch (locator[0]) {
    case kInRow: {
        // A length field near 2^32 must not wrap to a small record length.
        uint32_t n = wv::load_le32(locator + kDataLenOff);
        // For example, n = UINT32_MAX - 1 yields UINT32_MAX.
        return n <= UINT32_MAX - DOP_LOB_REC_HEAD_LEN ? DOP_LOB_REC_HEAD_LEN + n : UINT32_MAX;
    }
    case kOut:
        return kRecLenOut;
    case kOutExt:
        return kRecLenOutExt;
    default:
        return 0;
    }
}

WV_EXPORT int32_t dop_lob_size_calc_from_rec(const uint8_t *rec, uint32_t rec_len)
{
    if (!rec_ok(rec, rec_len))
        return DOP_EC_INVALID_LOB;
    if (rec[0] == kInRow)
        return static_cast<int32_t>(rec_len + (DOP_LOB_HEAD_LEN - DOP_LOB_REC_HEAD_LEN));
    return DOP_LOB_HEAD_LEN;
}

WV_EXPORT uint32_t dop_lob_data_to_rec(uint8_t *dst, const uint8_t *locator, int32_t head_only)
{
    switch (locator[0]) {
    case kInRow: {
        memcpy(dst, locator, DOP_LOB_REC_HEAD_LEN);
        if (head_only != 0)
            return DOP_LOB_REC_HEAD_LEN;
        // Data is read from after the full value head, so the extension bytes between the two head
        // lengths are dropped.
        uint32_t n = wv::load_le32(locator + kDataLenOff);
        memcpy(dst + DOP_LOB_REC_HEAD_LEN, locator + DOP_LOB_HEAD_LEN, n);
        return DOP_LOB_REC_HEAD_LEN + n;
    }
    case kOut:
        memcpy(dst, locator, kRecLenOut);
        return kRecLenOut;
    case kOutExt:
        memcpy(dst, locator, kRecLenOut);
        // Kind 4 keeps the first 21 bytes and appends the word from offset 39, skipping the 0xFF
        // extension.
        memcpy(dst + kRecLenOut, locator + kWordOff, DOP_LOB_HEAD_LEN - kWordOff);
        return kRecLenOutExt;
    default:
        return 0;
    }
}

WV_EXPORT int32_t dop_lob_data_from_rec(uint8_t *dst, const uint8_t *rec, uint32_t rec_len)
{
    if (!rec_ok(rec, rec_len))
        return DOP_EC_INVALID_LOB;
    if (rec[0] == kInRow) {
        memcpy(dst, rec, DOP_LOB_REC_HEAD_LEN);
        // The gap between the record head and the extension is zeroed, and the fill call then sets
        // the extension to 0xFF and, since the kind is 1, the word to 0.
        memset(dst + DOP_LOB_REC_HEAD_LEN, 0, kExtOff - DOP_LOB_REC_HEAD_LEN);
        nstr_lob_fill_extend_data_invalid(dst);
        uint32_t n = rec_len - DOP_LOB_REC_HEAD_LEN;
        if (n > 0)
            memcpy(dst + DOP_LOB_HEAD_LEN, rec + DOP_LOB_REC_HEAD_LEN, n);
        return static_cast<int32_t>(DOP_LOB_HEAD_LEN + n);
    }
    memcpy(dst, rec, kRecLenOut);
    // The fill leaves kind 4's word alone so that the next copy supplies it, while kind 2 gets a
    // zero word.
    nstr_lob_fill_extend_data_invalid(dst);
    if (rec[0] == kOutExt)
        memcpy(dst + kWordOff, rec + kRecLenOut, DOP_LOB_HEAD_LEN - kWordOff);
    return DOP_LOB_HEAD_LEN;
}

WV_EXPORT void nstr_lob_fill_extend_data_invalid(uint8_t *head)
{
    // Bytes 21 up to 39 become 0xFF, and the word is zeroed for every kind except 4, whose word
    // carries data.
    memset(head + kExtOff, 0xFF, kWordOff - kExtOff);
    if (head[0] != kOutExt)
        memset(head + kWordOff, 0, DOP_LOB_HEAD_LEN - kWordOff);
}

WV_EXPORT int32_t dop_lob_check_value_form(const uint8_t *locator, uint32_t len)
{
    // The whole head must be present before the kind is trusted, and for kind 1 the named data
    // length must fit in the bytes left after the head.
    wv::ByteReader r(locator, len);
    uint8_t kind = r.u8();
    r.skip(kDataLenOff - 1);
    uint32_t n = r.u32le();
    r.skip(DOP_LOB_HEAD_LEN - kDataLenOff - 4);
    if (!r.ok())
        return DOP_EC_INVALID_LOB;
    switch (kind) {
    case kInRow:
        return n <= r.left() ? 0 : DOP_EC_INVALID_LOB;
    case kOut:
    case kOutExt:
        return 0;
    default:
        return DOP_EC_INVALID_LOB;
    }
}

} // extern "C"
