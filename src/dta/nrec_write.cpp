// Stored row records from tuples: sizes before writing, the record writer,
// the inner record of index work, and the single-position writers.
//
// Every field is converted into the room left before the record's limit
// (the descriptor's maximum length, else the 15-bit length word's), so a
// buffer of that limit always suffices and nothing is written past it.
#include <stddef.h>

#include <vector>

#include "dta/tuple4_internal.h"
#include "op/dop/dop_fld.h"
#include "wv/cyt.h"
#include "wv/dop_fld.h"
#include "wv/nstr.h"
#include "wv/utl_bfile.h"

using namespace wv::tuple4i;

// Turns a tuple's values into one stored row record in a caller's buffer. The record holds a
// two-byte length word and a two-bit pair per stored position, then the main-area fields, then the
// appended positions with their own prefixes, an optional object part, and a trailer built from
// the tuple's last value cells. The size functions walk the same positions with stored_len and the
// prefix sizes, so a buffer can be sized before writing. The writers share Source, field_bytes and
// one per-thread scratch block. tuple4_convert_to_nrec fixes the order of steps, and the length
// word is written last, only once the trailer has fit. The empty rollback bytes here are copied as
// they stand into records whose descriptor asks for them.
const uint8_t nrec_empty_rollback[NREC_ROLLBACK_LEN] = {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF};

namespace
{

// Each entry point's name is passed to push with its error code, so a failure's stack names the
// writer that refused it.
constexpr const char *kLow = "tuple4_write_data_to_nrec_low";
constexpr const char *kApp = "tuple4_write_app_data_to_nrec";
constexpr const char *kConv = "tuple4_convert_to_nrec";
constexpr const char *kInner = "tuple4_convert_to_inner_nrec";

// The plain form of an encrypted column's value is made here before the
// cipher writes it into the record: one block per thread (zero-filled
// thread storage), reused, never on the stack.
thread_local uint8_t t_plain[NREC_LEN_MAX];
// equals_default compares against this block after writing into it, and encrypted fields are
// staged here. Its contents are therefore only valid until the next field_bytes call on the same
// thread.
inline uint8_t *plain_scratch()
{
    return t_plain;
}

bool is_bfile(const ntype *t)
{
    // A value of this exact shape (VARCHAR of length 512, precision 6) has its id cut by
    // utl_trunc_bfile_id after conversion.
    return t->type == NTYPE_VARCHAR && t->len == 512 && t->prec == 6;
}

// Where a position's value comes from.
struct Source {
    // Manual data when present, else the changed cell when a changed array exists, else the
    // original value.
    const dop_data *v = nullptr;
    // Manual bytes are already in stored form: they skip type conversion and the cipher, and their
    // length is taken as is.
    bool manual = false;
    // Becomes the position's two-bit pair in the main area, or bit 5 of an appended prefix.
    uint32_t changed = 0;
};

Source source(const tuple4 *tu, const tuple4_fld_desc *col, uint32_t f)
{
    Source s;
    // Cells are compared by pointer, not content, so a changed array holding the original cell
    // counts as unchanged. The flag is computed even when manual data then overrides the value.
    if (col->change_track != 0 && tu->changed != nullptr && tu->changed[f] != tu->values[f])
        s.changed = 1;
    if (tu->manual != nullptr && tu->manual[f] != nullptr) {
        s.v = tu->manual[f];
        s.manual = true;
    } else {
        s.v = tu->changed != nullptr ? tu->changed[f] : tu->values[f];
    }
    return s;
}

bool is_null(const Source &s)
{
    return DOP_IS_NULL(s.v->flag);
}

// The record length of a LOB value's locator, or its byte length when the
// locator is damaged (the writer then refuses it).
uint32_t lob_rec_len(const dop_data *v)
{
    const auto *loc = reinterpret_cast<const uint8_t *>(v->str.data);
    if (dop_lob_check_value_form(loc, v->str.len) != 0)
        return v->str.len;
    return dop_lob_size_calc_to_rec(loc);
}

// The length of a non-NULL value's field without converting it.
uint32_t plain_len(const ntype *t, const dop_data *v)
{
    switch (t->type) {
    case NTYPE_VARCHAR: {
        // The data length plus trailing blanks is summed in 64 bits so it cannot wrap, then capped
        // at the column length. For example, 9 bytes plus 3 blanks in a 10-byte column gives 10.
        uint64_t n = uint64_t{v->str.len} + v->str.n_blank;
        return n < t->len ? static_cast<uint32_t>(n) : t->len;
    }
    case NTYPE_DEC:
        return v->dec.v.len <= 21 ? v->dec.v.len : 21;
    case NTYPE_BLOB:
    case NTYPE_TEXT:
        return lob_rec_len(v);
    default:
        // Fixed types report their width whatever the value holds.
        if (is_fixed(t->type))
            return fixed_width(t);
        return v->str.len;
    }
}

// The stored length of a non-NULL value; kNullLen when an encrypted
// column's size cannot be had.
uint32_t stored_len(const tuple4_fld_desc *col, const ntype *t, const Source &s)
{
    if (s.manual)
        return tuple4_get_cyt_manual_len(s.v);
    uint32_t n = plain_len(t, s.v);
    // cipher_size may give kNullLen, which callers treat as a failed size.
    if (col->encrypted != 0)
        return cipher_size(col, t, n, s.v);
    return n;
}

// The bytes a fixed-width column reserves.
uint32_t reserved_width(const tuple4_fld_desc *col, const ntype *t)
{
    // For an encrypted column cipher_width may give kNullLen, and callers check for it before
    // using the width.
    uint32_t w = fixed_width(t);
    if (col->encrypted == 0)
        return w;
    return cipher_width(col, w);
}

// Converts a value into dst (room bytes) and gives its length: manual data
// as it is, a plain value in its field form (BFILE ids cut), an encrypted
// column's value through the cipher seam. Pushes with fn.
int32_t field_bytes(sess_ctx *ctx, const tuple4_fld_desc *col, const ntype *t, const Source &s,
                    uint8_t *dst, uint32_t room, uint32_t *n, const char *fn)
{
    if (s.manual) {
        // Manual bytes are checked against the room first, then passed through manual_type's
        // conversion.
        uint32_t len = s.v->str.len;
        if (len > room)
            return push(ctx, NREC_EC_TOO_LONG, fn);
        uint16_t l = 0;
        if (int32_t rc = dop_to_rec_fld_room(ctx, dst, room, s.v, &manual_type(), &l, 0); rc < 0)
            return push(ctx, rc, fn);
        *n = l;
        return 0;
    }
    const bool enc = col->encrypted != 0;
    // The plain form is converted with the full NREC_LEN_MAX room. Only the cipher's output is
    // bounded by what is left of the record.
    uint8_t *out = enc ? plain_scratch() : dst;
    const uint32_t out_room = enc ? NREC_LEN_MAX : room;
    uint32_t want = 0;
    // The length check runs before converting: non-LOB values use dop_get_rec_len, LOBs use their
    // locator's record length. When dop_get_rec_len fails, no early check is made and the
    // conversion itself is bounded by out_room.
    if (int32_t rc = dop_get_rec_len(s.v, t, &want); rc == 0 && !is_lob(t->type)) {
        if (want > out_room)
            return push(ctx, NREC_EC_TOO_LONG, fn);
    } else if (rc == 0 && lob_rec_len(s.v) > out_room) {
        return push(ctx, NREC_EC_TOO_LONG, fn);
    }
    uint16_t l = 0;
    if (int32_t rc = dop_to_rec_fld_room(ctx, out, out_room, s.v, t, &l, 0); rc < 0)
        return push(ctx, rc, fn);
    // The id is cut before encryption, so the cipher sees the shortened form.
    if (is_bfile(t))
        utl_trunc_bfile_id(reinterpret_cast<const char *>(out), &l);
    if (!enc) {
        *n = l;
        return 0;
    }
    // Encryption writes straight into the record.
    if (int32_t rc = encipher_field(ctx, col, t, s.v, out, l, dst, room, n); rc < 0)
        return push(ctx, rc, fn);
    return 0;
}

void set_pair(uint8_t *buf, uint32_t position, uint32_t pair)
{
    // The pairs start after the two length bytes, four positions to a byte, lowest bits first.
    // Position 5, for example, lands in buf[3] at shift 2. The old pair is cleared before the new
    // one is ORed in.
    uint8_t &b = buf[2 + position / 4];
    const uint32_t shift = 2 * (position % 4);
    b = static_cast<uint8_t>((b & ~(3u << shift)) | (pair << shift));
}

struct Column {
    uint32_t f;
    const tuple4_fld_desc *col;
    const ntype *t;
};

// Maps a record position to its field through pos_map. A missing map, a position past the fields,
// or a mapped index out of range is refused as a bad record.
int32_t column_at(sess_ctx *ctx, const tuple4_desc *d, uint32_t position, Column *c, const char *fn)
{
    if (d->pos_map == nullptr || position >= d->n_flds || d->pos_map[position] >= d->n_flds)
        return push(ctx, NREC_EC_BAD_RECORD, fn);
    c->f = d->pos_map[position];
    c->col = &d->flds[c->f];
    c->t = &c->col->type;
    return 0;
}

// One main-area field at *cursor, the record's limit at end.
int32_t write_main(sess_ctx *ctx, const tuple4_fld_desc *col, const ntype *t, const Source &s,
                   uint8_t *buf, uint8_t **cursor, const uint8_t *end, uint32_t position,
                   uint32_t changed, const char *fn)
{
    uint8_t *p = *cursor;
    // A cursor already at or past the end leaves zero room, so every write after it fails.
    const uint32_t room = p < end ? static_cast<uint32_t>(end - p) : 0;
    const bool fixed = is_fixed(t->type);
    if (is_null(s)) {
        // A NULL fixed column still takes its reserved width, while a NULL variable column takes
        // no bytes; in both cases the pair alone marks the NULL.
        if (fixed) {
            uint32_t w = reserved_width(col, t);
            if (w == kNullLen)
                return push(ctx, NREC_EC_ENCRYPT, fn);
            if (w > room)
                return push(ctx, NREC_EC_TOO_LONG, fn);
            // Reserved bytes go to data pages: they are zeroed, never stale.
            memset(p, 0, w);
            p += w;
        }
        set_pair(buf, position, NREC_PAIR_NULL);
        *cursor = p;
        return 0;
    }
    uint32_t n = 0;
    if (fixed) {
        if (int32_t rc = field_bytes(ctx, col, t, s, p, room, &n, fn); rc < 0)
            return rc;
        p += n;
    } else {
        uint32_t guess = stored_len(col, t, s);
        // The prefix size is guessed from stored_len so the value can be converted in place once.
        // If the real length needs the other size (or the guess was kNullLen), the bytes are
        // shifted by memmove after room is checked again. For example, a guess of 2 with n = 50
        // moves the 50 bytes one place left when nrec_prefix_size(50) is 1.
        uint32_t pfx = guess != kNullLen && guess <= NREC_SHORT_LEN_MAX ? 1 : 2;
        if (room < pfx)
            return push(ctx, NREC_EC_TOO_LONG, fn);
        if (int32_t rc = field_bytes(ctx, col, t, s, p + pfx, room - pfx, &n, fn); rc < 0)
            return rc;
        if (n > NREC_LONG_LEN_MAX)
            return push(ctx, NREC_EC_TOO_LONG, fn);
        uint32_t need = nrec_prefix_size(n);
        if (need != pfx) {
            if (need + n > room)
                return push(ctx, NREC_EC_TOO_LONG, fn);
            memmove(p + need, p + pfx, n);
        }
        if (need == 1) {
            // The short prefix is one byte with the high bit set and the length ORed in. The long
            // prefix is two bytes, high byte first.
            p[0] = static_cast<uint8_t>(0x80u | n);
        } else {
            p[0] = static_cast<uint8_t>(n >> 8);
            p[1] = static_cast<uint8_t>(n);
        }
        p += need + n;
    }
    // tuple4_fillinfo_write_data_to_nrec always passes 0 here.
    set_pair(buf, position, changed);
    *cursor = p;
    return 0;
}

int32_t write_app(sess_ctx *ctx, const tuple4_fld_desc *col, const ntype *t, const Source &s,
                  uint8_t **cursor, const uint8_t *end, const char *fn)
{
    uint8_t *p = *cursor;
    const uint32_t room = p < end ? static_cast<uint32_t>(end - p) : 0;
    if (room < 1)
        return push(ctx, NREC_EC_TOO_LONG, fn);
    if (is_null(s)) {
        *p++ = NREC_APP_NULL;
        *cursor = p;
        return 0;
    }
    uint32_t guess = stored_len(col, t, s);
    uint32_t pfx = guess != kNullLen && guess <= NREC_APP_SHORT_LEN_MAX ? 1 : 2;
    if (room < pfx)
        return push(ctx, NREC_EC_TOO_LONG, fn);
    uint32_t n = 0;
    if (int32_t rc = field_bytes(ctx, col, t, s, p + pfx, room - pfx, &n, fn); rc < 0)
        return rc;
    // Past 8191 bytes the length would spill into the state bits.
    if (n > NREC_APP_LONG_LEN_MAX)
        return push(ctx, NREC_EC_TOO_LONG, fn);
    uint32_t need = nrec_app_prefix_size(n);
    if (need != pfx) {
        if (need + n > room)
            return push(ctx, NREC_EC_TOO_LONG, fn);
        memmove(p + need, p + pfx, n);
    }
    // The changed flag sits in bit 5 of the first prefix byte in both forms. The short form also
    // sets bit 7, which tells it apart from the long form.
    const uint32_t state = s.changed << 5;
    if (need == 1) {
        p[0] = static_cast<uint8_t>(0x80u | state | n);
    } else {
        p[0] = static_cast<uint8_t>(state | (n >> 8));
        p[1] = static_cast<uint8_t>(n);
    }
    *cursor = p + need + n;
    return 0;
}

// Whether an appended position's effective value equals its default.
int32_t equals_default(sess_ctx *ctx, const tuple4 *tu, const tuple4_fld_desc *col, uint32_t f,
                       bool *eq)
{
    Source s;
    // This follows source() without change tracking, since only the value matters here.
    if (tu->manual != nullptr && tu->manual[f] != nullptr) {
        s.v = tu->manual[f];
        s.manual = true;
    } else {
        s.v = tu->changed != nullptr ? tu->changed[f] : tu->values[f];
    }
    if (is_null(s)) {
        *eq = col->dflt_len == -2;
        return 0;
    }
    if (col->dflt_len < 0) {
        *eq = false;
        return 0;
    }
    tuple4_fld_desc plain = *col;
    plain.encrypted = 0; // defaults are compared in their plain record form
    uint32_t n = 0;
    // The value is converted into the scratch block with the column's cipher turned off. Its bytes
    // must then match the stored default in both length and content.
    int32_t rc = field_bytes(ctx, &plain, &col->type, s, plain_scratch(), NREC_LEN_MAX, &n,
                             "tuple4_adjust_last_nnull_app_data_pos");
    if (rc < 0)
        return rc;
    *eq = n == static_cast<uint32_t>(col->dflt_len) &&
          (n == 0 || memcmp(plain_scratch(), col->dflt, n) == 0);
    return 0;
}

uint64_t rowno(const tuple4 *tu)
{
    // The last value cell carries the row id. Callers need at least two cells, and the inner
    // writer needs three when it reads the extra integer.
    return static_cast<uint64_t>(tu->values[tu->n_values - 1]->rowid.rowno);
}

const tuple4_trx_cell *trx_cell(const tuple4 *tu)
{
    // The second-to-last value cell is read as the transaction cell.
    return reinterpret_cast<const tuple4_trx_cell *>(tu->values[tu->n_values - 2]);
}

void set_len(uint8_t *buf, uint32_t total)
{
    // The total is written high byte first with the top bit cleared, keeping 15 bits. For example,
    // 300 becomes 0x01, 0x2C.
    buf[0] = static_cast<uint8_t>((total >> 8) & 0x7F);
    buf[1] = static_cast<uint8_t>(total);
}

// The object part: the object id unless not stored, then the row info.
int32_t write_object(sess_ctx *ctx, const tuple4 *tu, const tuple4_desc *d, uint8_t **cursor,
                     const uint8_t *end)
{
    uint8_t *p = *cursor;
    // The object values follow the n_flds field cells: the object id first (when stored), then the
    // row info.
    uint32_t pos = d->n_flds;
    if (d->oid_not_stored == 0) {
        if (end - p < static_cast<ptrdiff_t>(NREC_OID_LEN))
            return push(ctx, NREC_EC_TOO_LONG, kConv);
        const nstr &oid = tu->values[pos++]->str;
        // The id is cut or zero-padded to exactly NREC_OID_LEN bytes.
        uint32_t k = oid.len < NREC_OID_LEN ? oid.len : NREC_OID_LEN;
        memset(p, 0, NREC_OID_LEN);
        if (k != 0)
            memcpy(p, oid.data, k);
        p += NREC_OID_LEN;
    }
    const nstr &info = tu->values[pos]->str;
    const auto *loc = reinterpret_cast<const uint8_t *>(info.data);
    if (dop_lob_check_value_form(loc, info.len) != 0)
        return push(ctx, DOP_EC_INVALID_LOB, kConv);
    // The row info's record length is checked against the remaining room before conversion writes
    // anything.
    if (nstr_lob_calc_rec_len(loc) > static_cast<uint32_t>(end - p))
        return push(ctx, NREC_EC_TOO_LONG, kConv);
    int32_t code = 0;
    int32_t n = nstr_lob_to_rec_fld(ctx, loc, info.len, p, &code);
    if (n < 0)
        return push(ctx, code < 0 ? code : DOP_EC_INVALID_LOB, kConv);
    *cursor = p + n;
    return 0;
}

// Nothing here checks bounds. tuple4_convert_to_nrec checks that trailer_size bytes fit before
// calling.
void write_trailer(const tuple4 *tu, const tuple4_desc *d, uint8_t *p)
{
    const tuple4_trx_cell *c = trx_cell(tu);
    // The transaction layout is: optional extra value, optional row id, rollback byte, 31-bit
    // rollback word, 2-byte slot, then the transaction id. The other layout is: optional empty
    // rollback bytes, row id, then the first value.
    if (d->trx_trailer != 0) {
        if (d->extra_value != 0) {
            put_le48(p, c->first);
            p += NREC_EXTRA_LEN;
        }
        if (d->rowid_not_stored == 0) {
            put_le48(p, rowno(tu));
            p += NREC_ROWID_LEN;
        }
        p[0] = static_cast<uint8_t>(c->rb_byte);
        uint32_t w = c->rb_word & 0x7FFFFFFFu;
        memcpy(p + 1, &w, 4); // little-endian hosts only, as the whole library
        memcpy(p + 5, &c->rb_slot, 2);
        p += NREC_ROLLBACK_LEN;
        put_le48(p, c->trx_id);
        return;
    }
    if (d->empty_rollback != 0) {
        memcpy(p, nrec_empty_rollback, NREC_ROLLBACK_LEN);
        p += NREC_ROLLBACK_LEN;
    }
    put_le48(p, rowno(tu));
    put_le48(p + NREC_ROWID_LEN, c->first);
}

uint32_t trailer_size(const tuple4_desc *d)
{
    return nrec_trailer_size(d->trx_trailer, d->rowid_not_stored, d->extra_value,
                             d->empty_rollback);
}

} // namespace

/* ---- Sizes ---- */

uint32_t tuple4_get_header_size_for_nrec(uint32_t stored)
{
    return nrec_header_size(stored);
}

uint32_t tuple4_get_cyt_manual_len(const dop_data *value)
{
    return value->str.len;
}

uint32_t tuple4_get_fld_cipher_hash_size(const col_cipher_desc *cipher, const ntype *t,
                                         uint32_t len, const dop_data *value)
{
    // With no cipher the size is unknown, so kNullLen is returned.
    if (cipher == nullptr)
        return kNullLen;
    const char kind = static_cast<char>(cipher->enc_kind);
    if (!is_lob(t->type))
        return cyt_get_cipher_hash_col_size(cipher->cipher_id, cipher->hash_id, len, kind);
    const auto *loc = reinterpret_cast<const uint8_t *>(value->str.data);
    if (dop_lob_check_value_form(loc, value->str.len) != 0)
        return kNullLen;
    // A LOB is sized from its locator's record length. A damaged locator gives kNullLen instead.
    return cyt_get_lob_size(cipher->cipher_id, cipher->hash_id, dop_lob_size_calc_to_rec(loc), loc,
                            kind);
}

uint32_t tuple4_get_napp_unfixed_data_size_for_nrec_ex(void *, const tuple4_fld_desc *column,
                                                       const dop_data *value,
                                                       const dop_data *manual)
{
    Source s;
    s.v = manual != nullptr ? manual : value;
    s.manual = manual != nullptr;
    // A NULL value costs nothing in the main area. Otherwise the result includes the main-area
    // length prefix.
    if (is_null(s))
        return 0;
    uint32_t n = stored_len(column, &column->type, s);
    if (n == kNullLen)
        return kNullLen;
    return n + nrec_prefix_size(n);
}

uint32_t tuple4_get_data_size_for_nrec(const tuple4 *tuple, const tuple4_desc *desc,
                                       int32_t *status)
{
    *status = 0;
    uint64_t size = 0;
    auto fail = [&] {
        *status = NREC_EC_ENCRYPT;
        return 0u;
    };
    // The stored count is clamped to n_flds so the loop never reads past the field descriptors.
    const uint32_t s = desc->n_stored < desc->n_flds ? desc->n_stored : desc->n_flds;
    for (uint32_t f = 0; f < s; f++) {
        const tuple4_fld_desc *col = &desc->flds[f];
        const Source src = source(tuple, col, f);
        // Fixed columns without manual data are counted at their reserved width, NULL or not, as
        // write_main reserves it.
        if (is_fixed(col->type.type) && !src.manual) {
            uint32_t w = reserved_width(col, &col->type);
            if (w == kNullLen)
                return fail();
            size += w;
            continue;
        }
        // A variable NULL adds nothing to the size.
        if (is_null(src))
            continue;
        uint32_t n = stored_len(col, &col->type, src);
        if (n == kNullLen)
            return fail();
        size += n + nrec_prefix_size(n);
    }
    // The untrimmed end is used here, so trailing appended positions equal to their default are
    // still counted even though the writer may drop them.
    const uint32_t end =
        tuple4_get_last_nnull_app_data_pos(tuple->values, desc->n_flds, s, desc->flds);
    for (uint32_t f = s; f < end; f++) {
        const tuple4_fld_desc *col = &desc->flds[f];
        const Source src = source(tuple, col, f);
        if (is_null(src)) {
            // An appended NULL is its one marker byte.
            size += 1;
            continue;
        }
        uint32_t n = stored_len(col, &col->type, src);
        if (n == kNullLen)
            return fail();
        size += n + nrec_app_prefix_size(n);
    }
    if (object_part(desc))
        size += NREC_ROWINFO_SIZE + (desc->oid_not_stored == 0 ? NREC_OID_LEN : 0);
    // A sum above 32 bits is capped. On failure the result is 0 with status set.
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

uint32_t tuple4_get_size_for_nrec(const tuple4 *tuple, const tuple4_desc *desc, int32_t *status)
{
    uint64_t n = tuple4_get_data_size_for_nrec(tuple, desc, status);
    // Header and trailer are added even when the data size failed, so callers must check status
    // and not rely on the size alone.
    n += nrec_header_size(desc->n_stored) + trailer_size(desc);
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
}

/* ---- Writers ---- */

int32_t tuple4_write_data_to_nrec(sess_ctx *ctx, rt_memobj *, const tuple4 *tuple,
                                  const tuple4_desc *desc, uint8_t *buf, uint8_t **cursor,
                                  uint16_t position)
{
    Column c;
    // position is a record position, mapped to its field through pos_map.
    if (int32_t rc = column_at(ctx, desc, position, &c, kLow); rc < 0)
        return rc;
    const Source s = source(tuple, c.col, c.f);
    return write_main(ctx, c.col, c.t, s, buf, cursor, buf + rec_limit(desc), position, s.changed,
                      kLow);
}

int32_t tuple4_write_app_data_to_nrec(sess_ctx *ctx, rt_memobj *, const tuple4 *tuple,
                                      const tuple4_desc *desc, uint8_t *buf, uint8_t **cursor,
                                      uint16_t position)
{
    // Unlike the main-area writer, position here indexes the fields directly, without pos_map.
    if (position >= desc->n_flds)
        return push(ctx, NREC_EC_BAD_RECORD, kApp);
    const tuple4_fld_desc *col = &desc->flds[position];
    return write_app(ctx, col, &col->type, source(tuple, col, position), cursor,
                     buf + rec_limit(desc), kApp);
}

int32_t tuple4_convert_app_data_to_nrec(sess_ctx *ctx, rt_memobj *memobj, const tuple4 *tuple,
                                        const tuple4_desc *desc, uint8_t *buf, uint8_t *start,
                                        uint8_t **cursor, uint32_t first, uint32_t end)
{
    const uint32_t limit = rec_limit(desc);
    for (uint32_t p = first; p < end; p++) {
        int32_t rc = tuple4_write_app_data_to_nrec(ctx, memobj, tuple, desc, buf, cursor,
                                                   static_cast<uint16_t>(p));
        // The limit check only applies when the descriptor sets a maximum length. Reaching the
        // limit exactly also fails, since the trailer still has to follow.
        if (rc >= 0 && desc->max_rec_len != 0 && static_cast<uint32_t>(*cursor - start) >= limit)
            rc = push(ctx, NREC_EC_TOO_LONG, kApp);
        if (rc < 0)
            return push(ctx, rc, "tuple4_convert_app_data_to_nrec");
    }
    return 0;
}

int32_t tuple4_adjust_last_nnull_app_data_pos(sess_ctx *ctx, const tuple4 *tuple,
                                              const tuple4_desc *desc, uint32_t *end)
{
    // Only records with the transaction trailer drop trailing defaults.
    if (desc->trx_trailer == 0)
        return 0;
    // Trailing appended positions equal to their default are dropped, stopping at the first that
    // differs or at n_stored. For example, with n_stored 3 and end 6, if positions 5 and 4 match
    // their defaults and 3 does not, end becomes 4.
    while (*end > desc->n_stored) {
        bool eq = false;
        const uint32_t f = *end - 1;
        if (int32_t rc = equals_default(ctx, tuple, &desc->flds[f], f, &eq); rc < 0)
            return rc;
        if (!eq)
            break;
        --*end;
    }
    return 0;
}

uint8_t *tuple4_convert_to_nrec(sess_ctx *ctx, rt_memobj *memobj, const tuple4 *tuple,
                                const tuple4_desc *desc, uint8_t *buf, int32_t *status)
{
    int32_t dummy = 0;
    // status is optional. Without it, errors go to a local and only the null return reports them.
    int32_t &st = status != nullptr ? *status : dummy;
    st = 0;
    auto fail = [&](int32_t rc) -> uint8_t * {
        st = push(ctx, rc, kConv);
        return nullptr;
    };
    const uint32_t s = desc->n_stored;
    if (s > desc->n_flds)
        return fail(NREC_EC_BAD_RECORD);
    const uint32_t limit = rec_limit(desc);
    const uint32_t head = nrec_header_size(s);
    if (head > limit)
        return fail(NREC_EC_TOO_LONG);
    // The pair area is zeroed because set_pair only clears its own two bits. The length bytes are
    // left for set_len at the end.
    memset(buf + 2, 0, head - 2);
    uint8_t *cur = buf + head;
    const uint8_t *end = buf + limit;
    for (uint32_t p = 0; p < s; p++) {
        if (int32_t rc = tuple4_write_data_to_nrec(ctx, memobj, tuple, desc, buf, &cur,
                                                   static_cast<uint16_t>(p));
            rc < 0)
            return fail(rc);
        if (desc->max_rec_len != 0 && static_cast<uint32_t>(cur - buf) >= limit)
            return fail(NREC_EC_TOO_LONG);
    }
    uint32_t app_end =
        tuple4_get_last_nnull_app_data_pos(tuple->values, desc->n_flds, s, desc->flds);
    if (int32_t rc = tuple4_adjust_last_nnull_app_data_pos(ctx, tuple, desc, &app_end); rc < 0) {
        // The error is pushed under the adjust step's name and then again under kConv.
        push(ctx, rc, "tuple4_adjust_last_nnull_app_data_pos");
        return fail(rc);
    }
    if (int32_t rc =
            tuple4_convert_app_data_to_nrec(ctx, memobj, tuple, desc, buf, buf, &cur, s, app_end);
        rc < 0)
        return fail(rc);
    if (object_part(desc)) {
        if (int32_t rc = write_object(ctx, tuple, desc, &cur, end); rc < 0)
            return fail(rc);
    }
    // The trailer is written only when the whole record fits the limit.
    const uint32_t total = static_cast<uint32_t>(cur - buf) + trailer_size(desc);
    if (total > limit)
        return fail(NREC_EC_TOO_LONG);
    write_trailer(tuple, desc, cur);
    set_len(buf, total);
    return buf;
}

uint8_t *tuple4_convert_to_inner_nrec(sess_ctx *ctx, rt_memobj *, const tuple4 *tuple,
                                      const tuple4_desc *desc, uint8_t *buf, int32_t *status)
{
    auto fail = [&](int32_t rc) -> uint8_t * {
        rc = push(ctx, rc, kInner);
        if (status != nullptr)
            *status = rc;
        return nullptr;
    };
    // The inner record always uses NREC_LEN_MAX as its limit, not the descriptor's, and writes
    // only the key positions.
    const uint32_t n = desc->n_flds;
    const uint32_t head = nrec_header_size(n);
    if (desc->n_key_flds > n || head > NREC_LEN_MAX)
        return fail(NREC_EC_BAD_RECORD);
    memset(buf + 2, 0, head - 2);
    uint8_t *cur = buf + head;
    const uint8_t *end = buf + NREC_LEN_MAX;
    for (uint32_t p = 0; p < desc->n_key_flds; p++) {
        Column c;
        if (int32_t rc = column_at(ctx, desc, p, &c, kLow); rc < 0)
            return fail(rc);
        const Source s = source(tuple, c.col, c.f);
        if (int32_t rc = write_main(ctx, c.col, c.t, s, buf, &cur, end, p, s.changed, kLow); rc < 0)
            return fail(rc);
    }
    // The tail is an optional 4-byte integer taken from the third-to-last value cell, then the
    // first value and the row number at 6 bytes each.
    const uint32_t tail = (desc->per_rec_extra_int != 0 ? 4u : 0u) + 12u;
    if (static_cast<uint32_t>(end - cur) < tail)
        return fail(NREC_EC_TOO_LONG);
    if (desc->per_rec_extra_int != 0) {
        int32_t x = tuple->values[tuple->n_values - 3]->i4.v;
        memcpy(cur, &x, 4);
        cur += 4;
    }
    put_le48(cur, trx_cell(tuple)->first);
    put_le48(cur + 6, rowno(tuple));
    cur += 12;
    set_len(buf, static_cast<uint32_t>(cur - buf));
    return buf;
}

int32_t tuple4_fillinfo_write_data_to_nrec(sess_ctx *ctx, rt_memobj *, const tuple4_fillinfo *fi,
                                           uint16_t index, const tuple4_desc *desc, uint8_t *buf,
                                           uint8_t **cursor)
{
    // index selects the fill info's arrays. The column it names is mapped to its record position,
    // then back through pos_map.
    if (index >= fi->n || fi->cols[index] >= desc->n_flds)
        return push(ctx, NREC_EC_BAD_RECORD, kLow);
    const uint16_t c = fi->cols[index];
    const uint32_t p = desc->flds[c].rec_pos;
    Column col;
    if (int32_t rc = column_at(ctx, desc, p, &col, kLow); rc < 0)
        return rc;
    Source s;
    if (fi->manual != nullptr && fi->manual[index] != nullptr) {
        s.v = fi->manual[index];
        s.manual = true;
    } else {
        s.v = fi->changed != nullptr ? fi->changed[index] : fi->values[index];
    }
    // The pair is always written as 0, because fill info carries no change tracking.
    return write_main(ctx, col.col, col.t, s, buf, cursor, buf + rec_limit(desc), p, 0, kLow);
}
