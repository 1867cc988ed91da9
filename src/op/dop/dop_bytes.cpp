// Byte forms of single values: the tagged form, its LOB-record variant, the
// simple form, the redo-log form and the bind-data forms. Writers trust the
// size functions; readers take outside bytes and read them through the
// bounded byte reader.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <limits>

#include "base/codec.h"
#include "dop_bytes.h"
#include "wv/nbin.h"
#include "wv/nstr.h"
#include "wv/ntype_code.h"
#include "wv/num_text.h"
#include "wv/rt_memobj.h"
#include "wv/utl_str.h"
#include "wv/wv_ecode.h"
#include "wv/wvdt.h"
#include "wv/wvdt_text.h"
#include "wv/wverr.h"
#include "wv/wvrd.h"
#include "wv/wvtime.h"
#include "wv/wvtime_ivl.h"
#include "wv/xdec.h"
#include "wv/xdec_fmt.h"

namespace
{

// Passed as the last argument of every error-stack push this file makes.
constexpr uint8_t kPushKind = 5;
// Written as the whole simple form of any value whose flag is not DOP_FLAG_VALUE. Read as int16 it
// is negative, so the simple reader must test for it before rejecting negative length words.
constexpr uint16_t kNullLen = 0xFFFE;
// Above this, the simple and redo-log size functions report that the string does not fit.
constexpr uint32_t kShortMax = 0x7FFF;  // int16 lengths
// bp_len admits binaries up to this many bytes and strings up to two fewer, so that the blank word
// plus the text stays within it.
constexpr uint32_t kUShortMax = 0xFFFD; // u16 lengths below the NULL mark
// The room given to the byte reader by the entry points that take no length. Their callers must
// supply the whole value.
constexpr size_t kNoBound = std::numeric_limits<size_t>::max() / 2;
// Codes returned by the bind-data text reader. dop_data_unpack_for_bp pushes whichever one comes
// back.
constexpr int32_t kFailCast = -6111;
constexpr int32_t kInvalidNumber = -6128;
constexpr int32_t kInvalidDate = -6123;
constexpr int32_t kInvalidDatetime = -6118;
constexpr int32_t kInvalidRowid = -2300;
constexpr int32_t kInvalidInterval = -6115;

// Records code under fn on the session's error stack, then hands the code back so callers can
// return it in one step.
int32_t push(sess_ctx *ctx, int32_t code, const char *fn)
{
    wverr_stk_push(ctx, code, fn, kPushKind);
    return code;
}

// Flags 1, 2 and 3 carry a payload; NULL, NULL with mark, SQL_MIN and
// SQL_MAX do not.
bool has_payload(uint32_t flag)
{
    return !(DOP_IS_NULL(flag) || flag == DOP_FLAG_SQL_MIN || flag == DOP_FLAG_SQL_MAX);
}

// The flags a value may carry; any other word is damage.
bool known_flag(uint32_t flag)
{
    // Both tagged readers apply this to the flag word right after the head, before any node is
    // allocated.
    return flag <= DOP_FLAG_NULL2 || flag == DOP_FLAG_SQL_MIN || flag == DOP_FLAG_SQL_MAX ||
           flag == DOP_FLAG_MARK;
}

bool is_cell_code(uint16_t t)
{
    // Codes whose node is an nstr cell: every code up to NTYPE_VARCHAR plus the LOB and binary
    // codes. They take the length-and-blank payload in the tagged form, and node_new resets their
    // cell.
    return t <= NTYPE_VARCHAR || t == NTYPE_BLOB || t == NTYPE_BINARY || t == NTYPE_VARBINARY ||
           t == NTYPE_TEXT;
}

bool is_dec_code(uint16_t t)
{
    // For these codes only, the simple reader takes the length word from the stream instead of a
    // fixed width.
    return t == NTYPE_DEC || t == NTYPE_DEC4 || t == NTYPE_DEC8;
}

uint16_t tag_code(uint16_t t)
{
    // DEC4 and DEC8 go out as NTYPE_DEC in the tagged and redo-log heads, so a reader sees
    // NTYPE_DEC and the narrower code is not kept.
    return t == NTYPE_DEC4 || t == NTYPE_DEC8 ? NTYPE_DEC : t;
}

void cell_reset(nstr *c)
{
    // Zeroed first, so a fresh cell has length 0 and no blanks. Its data pointer then points at
    // the cell's own buffer.
    memset(c, 0, sizeof *c);
    c->data = c->buf;
}

const uint8_t *cell_bytes(const nstr *c)
{
    return reinterpret_cast<const uint8_t *>(c->data);
}

// The packed date/time width by code; 0 for a code without one.
uint32_t packed_width(uint16_t t)
{
    // Also serves as the simple and bind-data body length for these codes. bp_time_text rejects
    // any length other than this one.
    switch (t) {
    case NTYPE_DATE:
        return 3;
    case NTYPE_TIME:
        return 5;
    case NTYPE_TIME_TZ:
        return 7;
    case NTYPE_DATETIME:
        return 8;
    case NTYPE_DATETIME2:
        return 9;
    case NTYPE_DATETIME_TZ:
        return 10;
    case NTYPE_DATETIME2_TZ:
        return 11;
    default:
        return 0;
    }
}

// The packed forms are the value library's record forms by type code.
void put_packed(const wvtime *v, uint16_t t, uint8_t *dst)
{
    wvtime_write_to_rec4(v, t, dst, 0, 0);
}

// The inverse of put_packed. The simple reader and the zoned bind-time text use it.
void get_packed(const uint8_t *src, uint16_t t, wvtime *v)
{
    *v = wvtime_from_rec4(src, t, 0, 0);
}

void ivl_ym_put(const interval_ym *v, uint8_t *dst)
{
    // Twelve bytes as three little-endian words: years, months, type. ivl_ym_get reads them back
    // in the same order. Every form here counts 12 for a year-month interval.
    wv::store_le32(dst, static_cast<uint32_t>(v->years));
    wv::store_le32(dst + 4, static_cast<uint32_t>(v->months));
    wv::store_le32(dst + 8, static_cast<uint32_t>(v->type));
}

void ivl_dt_put(const interval_dt *v, uint8_t *dst)
{
    // Twenty-four bytes as six little-endian words, in the order ivl_dt_get reads them. The tagged
    // form counts 30 for this, the 6-byte head plus 24.
    const int32_t f[6] = {v->days, v->hours, v->minutes, v->seconds, v->fraction, v->type};
    for (int i = 0; i < 6; ++i)
        wv::store_le32(dst + 4 * i, static_cast<uint32_t>(f[i]));
}

void ivl_ym_get(wv::ByteReader &r, interval_ym *v)
{
    // These read helpers do not check the reader; each caller tests r.ok() or the reader's result
    // afterwards.
    v->years = r.i32le();
    v->months = r.i32le();
    v->type = r.i32le();
}

void ivl_dt_get(wv::ByteReader &r, interval_dt *v)
{
    v->days = r.i32le();
    v->hours = r.i32le();
    v->minutes = r.i32le();
    v->seconds = r.i32le();
    v->fraction = r.i32le();
    v->type = r.i32le();
}

// The decimal working value as the tagged form carries it: its spare byte
// is left out.
void dec_put(const xdec *x, uint8_t *dst)
{
    // Six head bytes (sign, ndigits, rscale, weight as le16, len), then the whole value array.
    // tagged_payload reads the fields back in this order and zeroes the spare byte itself.
    dst[0] = x->sign;
    dst[1] = x->ndigits;
    dst[2] = x->rscale;
    wv::store_le16(dst + 3, static_cast<uint16_t>(x->weight));
    dst[5] = x->len;
    memcpy(dst + 6, x->value, sizeof x->value);
}

// A stored decimal written whole; a damaged working value is written as
// zero instead of halting (the bind-data form's rule for every writer).
uint16_t dec_rec(const xdec *x, uint8_t *dst)
{
    // Works on a copy, so the caller's value is never changed, even when it is replaced by zero.
    xdec v = *x;
    if (v.len < 1 || v.len > XDEC_REC_MAX_LEN)
        xdec_fill_zero(&v);
    uint16_t n = 0;
    xdec_write_to_rec(&v, dst, &n);
    return n;
}

uint32_t dec_rec_len(const xdec *x)
{
    // Uses the same length test as dec_rec, so a damaged value is counted as the zero it will be
    // written as.
    return x->len < 1 || x->len > XDEC_REC_MAX_LEN ? xdec_zero.len : x->len;
}

// A LOB's record-form length, 0 for a locator that is not whole.
uint32_t lob_rec_len(const nstr *c)
{
    const uint8_t *loc = cell_bytes(c);
    // The locator is checked before it is sized. A locator that fails the check gives 0, and every
    // caller then writes an empty LOB payload.
    if (loc == nullptr || dop_lob_check_value_form(loc, c->len) < 0)
        return 0;
    return dop_lob_size_calc_to_rec(loc);
}

uint32_t lob_rec_put(const nstr *c, uint8_t *dst)
{
    // Writes nothing exactly when lob_rec_len counts nothing, so the writers and the size
    // functions agree.
    if (lob_rec_len(c) == 0)
        return 0;
    return dop_lob_data_to_rec(dst, cell_bytes(c), 0);
}

// The layout a NTYPE_CLASS node takes, reached by casting the dop_data pointer. node_size
// allocates exactly sizeof(ClassNode), and the static_assert keeps that equal to nblob_obj.
struct ClassNode {
    // Set from the head's flag word by the tagged reader once the payload has been read.
    uint32_t flag;
    uint32_t head; // the object's header word
    nstr str;      // its bytes; the cell's blank word holds the object's second
                   // word (the cell's flag stays its own, which owns the bytes)
};
static_assert(sizeof(ClassNode) == sizeof(nblob_obj), "CLASS node");

// The head is the 2-byte code plus the 4-byte flag, and the payload counts follow dop_data_pack.
// For example, a cell of 5 bytes gives 14 + 5 = 19 (head, length word, blank word, bytes), an INT
// gives 6 + 4 = 10, and a CLASS object adds a header word, giving 18 + length.
uint32_t tagged_len(const dop_data *v, uint16_t t)
{
    if (!has_payload(v->flag))
        return DOP_PACK_HEAD_LEN;
    if (is_cell_code(t))
        return 14 + v->str.len;
    switch (t) {
    case NTYPE_BIT:
    case NTYPE_TINYINT:
    case NTYPE_SMALLINT:
    case NTYPE_INT:
    case NTYPE_REAL:
        return 10;
    case NTYPE_BIGINT:
    case NTYPE_DOUBLE:
        return 14;
    case NTYPE_DEC:
    case NTYPE_DEC4:
    case NTYPE_DEC8:
        return 34;
    case NTYPE_DATE:
    case NTYPE_TIME:
    case NTYPE_DATETIME:
    case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ:
    case NTYPE_INTERVAL_YM:
    case NTYPE_ROWID:
        return 18;
    case NTYPE_DATETIME2:
    case NTYPE_DATETIME2_TZ:
        return 19;
    case NTYPE_INTERVAL_DT:
        return 30;
    case NTYPE_CLASS:
        return 18 + reinterpret_cast<const ClassNode *>(v)->str.len;
    default:
        // An unknown code counts only its head, matching dop_data_pack, which writes no payload
        // for it.
        return DOP_PACK_HEAD_LEN;
    }
}

// The node size of each code the tagged reader makes a node for; 0 for the
// others.
uint32_t node_size(uint16_t t)
{
    // These are node allocation sizes, not payload sizes. A 0 makes the tagged reader skip the
    // value without making a node.
    if (is_cell_code(t))
        return sizeof(nstr);
    switch (t) {
    case NTYPE_BIT:
    case NTYPE_TINYINT:
    case NTYPE_SMALLINT:
    case NTYPE_INT:
    case NTYPE_REAL:
        return 8;
    case NTYPE_BIGINT:
    case NTYPE_DOUBLE:
    case NTYPE_INTERVAL_YM:
        return 16;
    case NTYPE_DEC:
    case NTYPE_DEC4:
    case NTYPE_DEC8:
        return 36;
    case NTYPE_DATE:
    case NTYPE_TIME:
    case NTYPE_DATETIME:
    case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ:
    case NTYPE_DATETIME2:
    case NTYPE_DATETIME2_TZ:
        return 20;
    case NTYPE_INTERVAL_DT:
        return 28;
    case NTYPE_ROWID:
        return 24;
    case NTYPE_CLASS:
        return sizeof(ClassNode);
    default:
        return 0;
    }
}

// Bytes into a cell as they are, the blank count set apart; -503 pushed
// with fn when the bytes beyond the cell cannot be had.
int32_t cell_fill(sess_ctx *ctx, rt_memobj *memobj, nstr *c, const uint8_t *bytes, uint32_t len,
                  uint32_t blank, const char *fn)
{
    // Copies len bytes into the cell. The blank count is stored as a number and never expanded
    // into spaces.
    int32_t rc = binary_assign_const_ex(ctx, memobj, c, len, bytes);
    if (rc < 0)
        return push(ctx, rc, fn);
    c->n_blank = blank;
    return 0;
}

// The tagged payload of a value node (the flag already set), read from r.
int32_t tagged_payload(sess_ctx *ctx, rt_memobj *memobj, wv::ByteReader &r, dop_data *v, uint16_t t)
{
    // Errors are pushed under the outer reader's name, so they read alike wherever they arise.
    constexpr const char *kFn = "dop_data_unpack";
    if (is_cell_code(t)) {
        int32_t len = r.i32le();
        int32_t blank = r.i32le();
        // A negative length or blank count fails the reader. The read below then asks for 0 bytes
        // instead of a cast huge length.
        if (len < 0 || blank < 0)
            r.fail();
        const uint8_t *b = r.bytes(r.ok() ? static_cast<size_t>(len) : 0);
        if (!r.ok())
            return DOP_EC_INVALID_FORM;
        return cell_fill(ctx, memobj, &v->str, b, static_cast<uint32_t>(len),
                         static_cast<uint32_t>(blank), kFn);
    }
    switch (t) {
    case NTYPE_BIT:
    case NTYPE_TINYINT:
    case NTYPE_SMALLINT:
    case NTYPE_INT:
        // All four share one signed 32-bit word. BIT and TINYINT are not narrowed or range-checked
        // here.
        v->i4.v = r.i32le();
        break;
    case NTYPE_REAL: {
        // Goes through a 32-bit word and memcpy, so the float keeps its exact bit pattern.
        uint32_t w = r.u32le();
        memcpy(&v->f4.v, &w, 4);
        break;
    }
    case NTYPE_BIGINT:
        v->i8.v = r.i64le();
        break;
    case NTYPE_DOUBLE: {
        uint64_t w = r.u64le();
        memcpy(&v->f8.v, &w, 8);
        break;
    }
    case NTYPE_DEC:
    case NTYPE_DEC4:
    case NTYPE_DEC8: {
        xdec &x = v->dec.v;
        // Clears the spare byte, which the form leaves out.
        memset(&x, 0, sizeof x);
        x.sign = r.u8();
        x.ndigits = r.u8();
        x.rscale = r.u8();
        // Read as signed 16 bits, matching dec_put's cast of the weight.
        x.weight = r.i16le();
        x.len = r.u8();
        r.copy(x.value, sizeof x.value);
        // A damaged decimal would reach the arithmetic, which halts on it.
        if (r.ok() && (x.len < 1 || x.len > XDEC_REC_MAX_LEN || xdec_validate(x.value, x.len) < 0))
            r.fail();
        break;
    }
    case NTYPE_DATE:
    case NTYPE_TIME:
    case NTYPE_DATETIME:
    case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ: {
        // The 12-byte form that wvtime_to_org_fmt writes. A null pointer means the reader has
        // already failed, and the r.ok() check at the end reports it.
        const uint8_t *b = r.bytes(12);
        if (b != nullptr && wvtime_from_org_fmt(b, &v->time.v) < 0)
            r.fail();
        break;
    }
    case NTYPE_DATETIME2:
    case NTYPE_DATETIME2_TZ:
        // A raw copy of the time struct, the same copy dop_data_pack makes.
        r.copy(&v->time.v, sizeof v->time.v);
        break;
    case NTYPE_INTERVAL_YM:
        ivl_ym_get(r, &v->ym.v);
        break;
    case NTYPE_INTERVAL_DT:
        ivl_dt_get(r, &v->dt.v);
        break;
    case NTYPE_ROWID: {
        // The 12-byte big-endian ROWID made by dop_rowid_to_be12.
        const uint8_t *b = r.bytes(12);
        if (b != nullptr)
            dop_rowid_from_be12(b, &v->rowid);
        break;
    }
    // Every other code with a nonzero node_size has its own case above or is a cell code, so only
    // NTYPE_CLASS reaches this branch.
    default: { // NTYPE_CLASS
        auto *o = reinterpret_cast<ClassNode *>(v);
        o->head = r.u32le();
        int32_t len = r.i32le();
        // The object's second word goes into the cell's blank count, where dop_data_pack took it
        // from.
        uint32_t second = r.u32le();
        if (len < 0)
            r.fail();
        const uint8_t *b = r.bytes(r.ok() ? static_cast<size_t>(len) : 0);
        if (!r.ok())
            return DOP_EC_INVALID_FORM;
        return cell_fill(ctx, memobj, &o->str, b, static_cast<uint32_t>(len), second, kFn);
    }
    }
    // Every fixed-width case ends here, so a short read in any of them shows up as an invalid
    // form.
    return r.ok() ? 0 : DOP_EC_INVALID_FORM;
}

void node_free(sess_ctx *ctx, rt_memobj *memobj, dop_data *node, uint16_t t)
{
    // The cell's bytes are released before the node that holds the cell.
    if (is_cell_code(t))
        nstr_clear(ctx, memobj, &node->str);
    else if (t == NTYPE_CLASS)
        nstr_clear(ctx, memobj, &reinterpret_cast<ClassNode *>(node)->str);
    nstr_data_free(ctx, memobj, node);
}

// A fresh node of code t, its cell ready; null when out of memory.
dop_data *node_new(sess_ctx *ctx, rt_memobj *memobj, uint16_t t)
{
    // Zero-filled, so any field the payload does not set reads as zero. A null result is reported
    // by the callers as EC_OUT_OF_MEMORY, without a push.
    uint32_t n = node_size(t);
    auto *node = static_cast<dop_data *>(nstr_data_alloc(ctx, memobj, n));
    if (node == nullptr)
        return nullptr;
    memset(node, 0, n);
    if (is_cell_code(t))
        cell_reset(&node->str);
    else if (t == NTYPE_CLASS)
        cell_reset(&reinterpret_cast<ClassNode *>(node)->str);
    return node;
}

} // namespace

/* ---- ROWID ---- */

void dop_rowid_to_be12(const dop_rowid *r, uint8_t *dst)
{
    // p1 takes 16 bits and p2 takes 32. The row number keeps only its low 48 bits, split into a
    // 16-bit and a 32-bit big-endian part. A row number of -1 goes out as twelve F nibbles.
    wv::store_be16(dst, static_cast<uint16_t>(r->p1));
    wv::store_be32(dst + 2, static_cast<uint32_t>(r->p2));
    uint64_t row = static_cast<uint64_t>(r->rowno) & 0xFFFFFFFFFFFFull;
    wv::store_be16(dst + 6, static_cast<uint16_t>(row >> 32));
    wv::store_be32(dst + 8, static_cast<uint32_t>(row));
}

void dop_rowid_from_be12(const uint8_t *src, dop_rowid *r)
{
    r->flag = DOP_FLAG_VALUE;
    r->p1 = static_cast<int16_t>(wv::load_be16(src));
    r->p2 = static_cast<int32_t>(wv::load_be32(src + 2));
    // Rejoins the two parts into a 48-bit value.
    uint64_t row = (static_cast<uint64_t>(wv::load_be16(src + 6)) << 32) | wv::load_be32(src + 8);
    // The undefined ROWID keeps all 64 bits of its row number set.
    r->rowno =
        r->p1 == -1 && r->p2 == -1 && row == 0xFFFFFFFFFFFFull ? -1 : static_cast<int64_t>(row);
}

/* ---- The tagged form ---- */

uint32_t dop_data_pack(uint8_t *dst, void *, const dop_data *v, uint16_t t)
{
    // The head is the code as le16 at 0 and the flag as le32 at 2, with the payload at
    // DOP_PACK_HEAD_LEN. The untyped second parameter is not read.
    wv::store_le16(dst, tag_code(t));
    wv::store_le32(dst + 2, v->flag);
    if (!has_payload(v->flag))
        return DOP_PACK_HEAD_LEN;
    uint8_t *p = dst + DOP_PACK_HEAD_LEN;
    // Length word, blank word, then the bytes. Blanks stay a count, and 14 + len agrees with
    // tagged_len.
    if (is_cell_code(t)) {
        const nstr *c = &v->str;
        wv::store_le32(p, c->len);
        wv::store_le32(p + 4, c->n_blank);
        if (c->len != 0)
            memcpy(p + 8, c->data, c->len);
        return 14 + c->len;
    }
    switch (t) {
    case NTYPE_BIT:
    case NTYPE_TINYINT:
    case NTYPE_SMALLINT:
    case NTYPE_INT:
    case NTYPE_REAL:
        // All five codes are written from i4.v, REAL included; tagged_payload reads REAL back
        // through f4.v.
        memcpy(p, &v->i4.v, 4);
        break;
    case NTYPE_BIGINT:
    case NTYPE_DOUBLE:
        memcpy(p, &v->i8.v, 8);
        break;
    case NTYPE_DEC:
    case NTYPE_DEC4:
    case NTYPE_DEC8:
        dec_put(&v->dec.v, p);
        break;
    case NTYPE_DATE:
    case NTYPE_TIME:
    case NTYPE_DATETIME:
    case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ:
        // Writes the 12-byte form that tagged_payload turns back with wvtime_from_org_fmt.
        wvtime_to_org_fmt(&v->time.v, p);
        break;
    case NTYPE_DATETIME2:
    case NTYPE_DATETIME2_TZ:
        memcpy(p, &v->time.v, sizeof v->time.v);
        break;
    case NTYPE_INTERVAL_YM:
        ivl_ym_put(&v->ym.v, p);
        break;
    case NTYPE_INTERVAL_DT:
        ivl_dt_put(&v->dt.v, p);
        break;
    case NTYPE_ROWID:
        dop_rowid_to_be12(&v->rowid, p);
        break;
    // Header word, length, the cell's blank word (the object's second word), then the bytes: 18 +
    // len in all.
    case NTYPE_CLASS: {
        const auto *o = reinterpret_cast<const ClassNode *>(v);
        wv::store_le32(p, o->head);
        wv::store_le32(p + 4, o->str.len);
        wv::store_le32(p + 8, o->str.n_blank);
        if (o->str.len != 0)
            memcpy(p + 12, o->str.data, o->str.len);
        break;
    }
    default:
        break;
    }
    // The length is taken from tagged_len, so the writer and the size functions report the same
    // count.
    return tagged_len(v, t);
}

uint32_t dop_data_pack_get_len(const dop_data *v, uint16_t t)
{
    return tagged_len(v, t);
}

// Another name for the same count as dop_data_pack_get_len.
uint32_t dop_data_size_calc(const dop_data *v, uint16_t t)
{
    return tagged_len(v, t);
}

// Reads at most room bytes. On success *node is set and the bytes used are returned. On error it
// returns 0 with *rc set. For a code with no node it returns 2 with a null node and *rc 0.
uint32_t dop_data_unpack_room(sess_ctx *ctx, rt_memobj *memobj, const uint8_t *src, size_t room,
                              dop_data **node, int32_t *rc)
{
    constexpr const char *kFn = "dop_data_unpack";
    *node = nullptr;
    *rc = 0;
    wv::ByteReader r(src, room);
    uint16_t t = r.u16le();
    uint32_t flag = r.u32le();
    // The head is checked before anything is allocated, so a bad head leaves nothing to free.
    if (!r.ok() || !known_flag(flag)) {
        *rc = push(ctx, DOP_EC_INVALID_FORM, kFn);
        return 0;
    }
    if (node_size(t) == 0)
        return 2;
    dop_data *v = node_new(ctx, memobj, t);
    if (v == nullptr) {
        *rc = EC_OUT_OF_MEMORY;
        return 0;
    }
    // The flag is set before the payload is read. A value without payload gets nothing more than
    // this and the head's length.
    v->flag = flag;
    if (has_payload(flag)) {
        int32_t code = tagged_payload(ctx, memobj, r, v, t);
        if (code < 0) {
            node_free(ctx, memobj, v, t);
            *rc = code == DOP_EC_INVALID_FORM ? push(ctx, code, kFn) : code;
            return 0;
        }
        // The flag is written again after the payload, through the view that matches the node's
        // layout.
        if (t == NTYPE_CLASS)
            reinterpret_cast<ClassNode *>(v)->flag = flag;
        else
            v->flag = flag;
    }
    *node = v;
    // The reader's position: the head plus every payload byte consumed.
    return static_cast<uint32_t>(r.pos());
}

uint32_t dop_data_unpack(sess_ctx *ctx, rt_memobj *memobj, const uint8_t *src, dop_data **node,
                         int32_t *rc, int32_t)
{
    // No bound is applied, so src must hold the whole value.
    return dop_data_unpack_room(ctx, memobj, src, kNoBound, node, rc);
}

/* ---- The LOB-record variant ---- */

uint32_t dop_data_size_calc_with_lob_phy_rec(const dop_data *v, uint16_t t)
{
    // Only BLOB and TEXT differ from the tagged form; every other code is counted and read exactly
    // as there.
    if (t != NTYPE_BLOB && t != NTYPE_TEXT)
        return dop_data_size_calc(v, t);
    if (!has_payload(v->flag))
        return DOP_PACK_HEAD_LEN;
    // A locator that is not whole counts as 14, with an empty record.
    return 14 + (lob_rec_len(&v->str) & 0xFFFF);
}

uint32_t dop_data_pack_with_lob_phy_rec(uint8_t *dst, void *ignored, const dop_data *v, uint16_t t)
{
    if (t != NTYPE_BLOB && t != NTYPE_TEXT)
        return dop_data_pack(dst, ignored, v, t);
    // The code is written as it stands; both LOB codes are their own tag codes.
    wv::store_le16(dst, t);
    wv::store_le32(dst + 2, v->flag);
    if (!has_payload(v->flag))
        return DOP_PACK_HEAD_LEN;
    // The record is written first so its length is known for the word at offset 6. The blank word
    // is always 0 for a LOB.
    uint32_t n = lob_rec_put(&v->str, dst + 14);
    wv::store_le32(dst + 6, n);
    wv::store_le32(dst + 10, 0);
    return 14 + n;
}

uint32_t dop_data_unpack_with_lob_phy_rec_room(sess_ctx *ctx, rt_memobj *memobj, const uint8_t *src,
                                               size_t room, dop_data **node, int32_t *rc)
{
    constexpr const char *kFn = "dop_data_unpack_with_lob_phy_rec";
    wv::ByteReader r(src, room);
    uint16_t t = r.u16le();
    // For a non-LOB code the tagged reader starts again from src with the same room. If the code
    // itself cannot be read, the flag read below fails too.
    if (r.ok() && t != NTYPE_BLOB && t != NTYPE_TEXT)
        return dop_data_unpack_room(ctx, memobj, src, room, node, rc);
    *node = nullptr;
    *rc = 0;
    uint32_t flag = r.u32le();
    if (!r.ok() || !known_flag(flag)) {
        *rc = push(ctx, DOP_EC_INVALID_FORM, kFn);
        return 0;
    }
    dop_data *v = node_new(ctx, memobj, t);
    if (v == nullptr) {
        *rc = EC_OUT_OF_MEMORY;
        return 0;
    }
    v->flag = flag;
    if (!has_payload(flag)) {
        *node = v;
        return DOP_PACK_HEAD_LEN;
    }
    int32_t len = r.i32le();
    (void)r.i32le();
    if (len < 0)
        r.fail();
    const uint8_t *b = r.bytes(r.ok() ? static_cast<size_t>(len) : 0);
    int32_t code = r.ok() ? 0 : push(ctx, DOP_EC_INVALID_FORM, kFn);
    if (code == 0)
        code = nstr_lob_assign_const_ex(ctx, memobj, &v->str, static_cast<uint32_t>(len), b);
    if (code < 0) {
        node_free(ctx, memobj, v, t);
        *rc = code;
        return 0;
    }
    v->flag = flag;
    *node = v;
    // The head, the two words and the record.
    return 14 + static_cast<uint32_t>(len);
}

uint32_t dop_data_unpack_with_lob_phy_rec(sess_ctx *ctx, rt_memobj *memobj, const uint8_t *src,
                                          dop_data **node, int32_t *rc, int32_t)
{
    return dop_data_unpack_with_lob_phy_rec_room(ctx, memobj, src, kNoBound, node, rc);
}

/* ---- The simple form ---- */

namespace
{

// LOB codes, CLASS and BOOLEAN have no simple form. For them the size function gives 2, the writer
// gives 0 and the reader consumes 2 without reading.
bool has_simple(uint16_t t)
{
    switch (t) {
    case NTYPE_CHAR:
    case NTYPE_CHAR_VAR:
    case NTYPE_VARCHAR:
    case NTYPE_BIT:
    case NTYPE_TINYINT:
    case NTYPE_SMALLINT:
    case NTYPE_INT:
    case NTYPE_BIGINT:
    case NTYPE_DEC:
    case NTYPE_REAL:
    case NTYPE_DOUBLE:
    case NTYPE_DATE:
    case NTYPE_TIME:
    case NTYPE_DATETIME:
    case NTYPE_BINARY:
    case NTYPE_VARBINARY:
    case NTYPE_INTERVAL_YM:
    case NTYPE_INTERVAL_DT:
    case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ:
    case NTYPE_DEC4:
    case NTYPE_DEC8:
    case NTYPE_DATETIME2:
    case NTYPE_DATETIME2_TZ:
    case NTYPE_ROWID:
        return true;
    default:
        return false;
    }
}

// The bytes after the simple form's length word; 0 when the value does not
// fit the int16 length.
uint32_t simple_body(const dop_data *v, uint16_t t)
{
    // For example, CHAR "ab" with 4 blanks gives 4 (blank word plus 2 bytes), while VARCHAR with
    // len 5 and 3 blanks gives 8, because its blanks are written as spaces. The 64-bit sum keeps
    // the VARCHAR test from wrapping.
    const nstr *c = &v->str;
    switch (t) {
    case NTYPE_CHAR:
    case NTYPE_CHAR_VAR:
        return c->len > kShortMax || c->n_blank > kShortMax ? 0 : c->len + 2;
    case NTYPE_VARCHAR:
        return uint64_t{c->len} + c->n_blank > kShortMax ? 0 : c->len + c->n_blank;
    case NTYPE_BINARY:
    case NTYPE_VARBINARY:
        return c->len > kShortMax ? 0 : c->len;
    case NTYPE_BIT:
    case NTYPE_TINYINT:
        return 1;
    case NTYPE_SMALLINT:
        return 2;
    case NTYPE_INT:
    case NTYPE_REAL:
        return 4;
    case NTYPE_BIGINT:
    case NTYPE_DOUBLE:
        return 8;
    case NTYPE_DEC:
    case NTYPE_DEC4:
    case NTYPE_DEC8:
        return dec_rec_len(&v->dec.v);
    case NTYPE_INTERVAL_YM:
    case NTYPE_ROWID:
        return 12;
    case NTYPE_INTERVAL_DT:
        return 24;
    default:
        return packed_width(t);
    }
}

} // namespace

uint32_t dop_data_size_calc_simple(const dop_data *v, uint16_t t)
{
    // Gives 2 for any non-value flag and for a code without a simple form, 0 for a string too
    // long, and otherwise 2 + body.
    if (!has_simple(t) || v->flag != DOP_FLAG_VALUE)
        return 2;
    uint32_t n = simple_body(v, t);
    return n == 0 ? 0 : 2 + n;
}

uint32_t dop_data_pack_simple(uint8_t *dst, const dop_data *v, uint16_t t)
{
    // Gives 0 for a code without a simple form, while the size function counts 2 for it.
    if (!has_simple(t))
        return 0;
    // NULL, SQL_MIN, SQL_MAX and marked flags all go out as the same 2-byte mark; the reader turns
    // it back into DOP_FLAG_NULL.
    if (v->flag != DOP_FLAG_VALUE) {
        wv::store_le16(dst, kNullLen);
        return 2;
    }
    uint32_t n = simple_body(v, t);
    if (n == 0)
        return 0;
    uint8_t *p = dst + 2;
    const nstr *c = &v->str;
    // The length word is normally the body length. For CHAR it is the data length, with the blank
    // count in its own word: "ab" with 4 blanks gives word 2, then 04 00, then "ab", 6 bytes in
    // all.
    uint16_t word = static_cast<uint16_t>(n);
    switch (t) {
    case NTYPE_CHAR:
    case NTYPE_CHAR_VAR:
        word = static_cast<uint16_t>(c->len);
        wv::store_le16(p, static_cast<uint16_t>(c->n_blank));
        if (c->len != 0)
            memcpy(p + 2, c->data, c->len);
        break;
    case NTYPE_VARCHAR:
    case NTYPE_BINARY:
    case NTYPE_VARBINARY:
        if (c->len != 0)
            memcpy(p, c->data, c->len);
        // VARCHAR blanks become real spaces after the data, so the reader gets them back as data
        // with a blank count of 0.
        if (t == NTYPE_VARCHAR)
            memset(p + c->len, ' ', c->n_blank);
        break;
    case NTYPE_BIT:
    case NTYPE_TINYINT:
        // Narrowed to one byte; the reader sign-extends it as int8.
        p[0] = static_cast<uint8_t>(v->i4.v);
        break;
    case NTYPE_SMALLINT:
        wv::store_le16(p, static_cast<uint16_t>(v->i4.v));
        break;
    case NTYPE_INT:
    case NTYPE_REAL:
        memcpy(p, &v->i4.v, 4);
        break;
    case NTYPE_BIGINT:
    case NTYPE_DOUBLE:
        memcpy(p, &v->i8.v, 8);
        break;
    case NTYPE_DEC:
    case NTYPE_DEC4:
    case NTYPE_DEC8:
        dec_rec(&v->dec.v, p);
        break;
    case NTYPE_INTERVAL_YM:
        ivl_ym_put(&v->ym.v, p);
        break;
    case NTYPE_INTERVAL_DT:
        ivl_dt_put(&v->dt.v, p);
        break;
    case NTYPE_ROWID:
        dop_rowid_to_be12(&v->rowid, p);
        break;
    case NTYPE_DATETIME:
    case NTYPE_DATETIME2:
        wvtime_write_to_rec4(&v->time.v, t, p, 0, 0);
        break;
    default:
        put_packed(&v->time.v, t, p);
        break;
    }
    // Written last, after the switch has settled which length the word holds.
    wv::store_le16(dst, word);
    return 2 + n;
}

// Fills the caller's node v in place, unlike the tagged reader, which allocates a node.
uint32_t dop_data_unpack_simple_room(sess_ctx *ctx, rt_memobj *memobj, const uint8_t *src,
                                     size_t room, uint16_t t, dop_data *v, int32_t *rc)
{
    constexpr const char *kFn = "dop_data_unpack_simple";
    *rc = 0;
    // A code without a simple form consumes 2 bytes without reading them, mirroring the size
    // function.
    if (!has_simple(t))
        return 2;
    wv::ByteReader r(src, room);
    int16_t word = r.i16le();
    auto bad = [&]() -> uint32_t {
        *rc = push(ctx, DOP_EC_INVALID_FORM, kFn);
        return 0;
    };
    if (!r.ok())
        return bad();
    // Tested before the sign check, since the mark is negative as int16. A cell code also has its
    // bytes released.
    if (static_cast<uint16_t>(word) == kNullLen) {
        if (is_cell_code(t))
            nstr_clear(ctx, memobj, &v->str);
        v->flag = DOP_FLAG_NULL;
        return 2;
    }
    if (word < 0)
        return bad();
    const auto n = static_cast<uint32_t>(word);
    if (is_cell_code(t)) {
        uint32_t blank = 0;
        // CHAR carries its blank count in the next word; a negative count fails the reader.
        if (t == NTYPE_CHAR || t == NTYPE_CHAR_VAR) {
            int16_t k = r.i16le();
            if (k < 0)
                r.fail();
            blank = static_cast<uint16_t>(k);
        }
        const uint8_t *b = r.bytes(r.ok() ? n : 0);
        if (!r.ok())
            return bad();
        if (int32_t code = cell_fill(ctx, memobj, &v->str, b, n, blank, kFn); code < 0) {
            *rc = code;
            return 0;
        }
        v->flag = DOP_FLAG_VALUE;
        return static_cast<uint32_t>(r.pos());
    }
    // Every other code has a length of its own; a different one is damage.
    uint32_t want = 0;
    if (is_dec_code(t))
        want = n >= 1 && n <= XDEC_REC_MAX_LEN ? n : 0;
    else {
        dop_data probe{};
        probe.flag = DOP_FLAG_VALUE;
        want = simple_body(&probe, t);
    }
    // A length mismatch or a short input both leave b null.
    const uint8_t *b = want == n ? r.bytes(n) : nullptr;
    if (b == nullptr)
        return bad();
    switch (t) {
    case NTYPE_BIT:
    case NTYPE_TINYINT:
        // Sign-extended, so a byte of 0xFF reads back as -1.
        v->i4.v = static_cast<int8_t>(b[0]);
        break;
    case NTYPE_SMALLINT:
        v->i4.v = static_cast<int16_t>(wv::load_le16(b));
        break;
    case NTYPE_INT:
    case NTYPE_REAL:
        memcpy(&v->i4.v, b, 4);
        break;
    case NTYPE_BIGINT:
    case NTYPE_DOUBLE:
        memcpy(&v->i8.v, b, 8);
        break;
    case NTYPE_DEC:
    case NTYPE_DEC4:
    case NTYPE_DEC8:
        // Checked before the move, so xdec_move_from_nrec only sees a valid record.
        if (xdec_validate(b, static_cast<uint16_t>(n)) < 0)
            return bad();
        if (int32_t code = xdec_move_from_nrec(&v->dec.v, b, static_cast<uint16_t>(n)); code < 0) {
            *rc = push(ctx, code, kFn);
            return 0;
        }
        break;
    case NTYPE_INTERVAL_YM: {
        // The sub-reader is bounded to the n bytes just taken, which match the interval width.
        wv::ByteReader ir(b, n);
        ivl_ym_get(ir, &v->ym.v);
        break;
    }
    case NTYPE_INTERVAL_DT: {
        wv::ByteReader ir(b, n);
        ivl_dt_get(ir, &v->dt.v);
        break;
    }
    case NTYPE_ROWID:
        dop_rowid_from_be12(b, &v->rowid);
        break;
    default:
        // The remaining date and time codes take their packed record width.
        get_packed(b, t, &v->time.v);
        break;
    }
    v->flag = DOP_FLAG_VALUE;
    return 2 + n;
}

uint32_t dop_data_unpack_simple(sess_ctx *ctx, rt_memobj *memobj, const uint8_t *src, uint16_t t,
                                dop_data *v, int32_t *rc)
{
    return dop_data_unpack_simple_room(ctx, memobj, src, kNoBound, t, v, rc);
}

/* ---- The redo-log form ---- */

namespace
{

// The bytes after the head byte; 0 for a value that stops at its head, and
// UINT32_MAX for a string too long for the int16 length.
uint32_t rlog_body(const dop_data *v, uint16_t t)
{
    // A value without payload returns 0, so only the head byte is written. UINT32_MAX is kept
    // apart from 0 to mean "does not fit".
    if (!has_payload(v->flag))
        return 0;
    const nstr *c = &v->str;
    switch (t) {
    case NTYPE_CHAR:
    case NTYPE_CHAR_VAR:
    case NTYPE_BINARY:
    case NTYPE_VARBINARY:
        // A 2-byte length word, then the bytes. The CHAR blank count is not kept in this form.
        return c->len > kShortMax ? UINT32_MAX : 2 + c->len;
    case NTYPE_VARCHAR:
        return uint64_t{c->len} + c->n_blank > kShortMax ? UINT32_MAX : 2 + c->len + c->n_blank;
    case NTYPE_BIT:
    case NTYPE_TINYINT:
        return 1;
    case NTYPE_SMALLINT:
        return 2;
    case NTYPE_INT:
    case NTYPE_REAL:
        return 4;
    case NTYPE_BIGINT:
    case NTYPE_DOUBLE:
        return 8;
    case NTYPE_DEC:
    case NTYPE_DEC4:
    case NTYPE_DEC8:
        // One length byte, then the decimal record.
        return 1 + dec_rec_len(&v->dec.v);
    case NTYPE_BLOB:
    case NTYPE_TEXT:
        // A locator that is not whole gives 0, and the writer then stops at the head byte.
        return lob_rec_len(c);
    case NTYPE_DATE:
    case NTYPE_TIME:
    case NTYPE_DATETIME:
    case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ:
    case NTYPE_INTERVAL_YM:
    case NTYPE_ROWID:
        return 12;
    case NTYPE_INTERVAL_DT:
        return 24;
    case NTYPE_DATETIME2:
    case NTYPE_DATETIME2_TZ:
        // The raw time copy that dop_data_pack_for_rlog2 makes for these codes.
        return 13;
    default:
        return 0;
    }
}

} // namespace

uint32_t dop_data_size_calc_for_rlog2(const dop_data *v, uint16_t t)
{
    uint32_t n = rlog_body(v, t);
    // Gives 0 when a string is too long, and otherwise the head byte plus the body.
    return n == UINT32_MAX ? 0 : 1 + n;
}

uint32_t dop_data_pack_for_rlog2(uint8_t *dst, const dop_data *v, uint16_t t)
{
    uint32_t n = rlog_body(v, t);
    if (n == UINT32_MAX)
        return 0;
    // The head byte holds the flag's low bit in bit 7 and the code, DEC4 and DEC8 folded, in the
    // low 7 bits.
    dst[0] = static_cast<uint8_t>(((v->flag & 1) << 7) | (tag_code(t) & 0x7F));
    if (n == 0)
        return 1;
    uint8_t *p = dst + 1;
    const nstr *c = &v->str;
    switch (t) {
    case NTYPE_CHAR:
    case NTYPE_CHAR_VAR:
    case NTYPE_BINARY:
    case NTYPE_VARBINARY:
    case NTYPE_VARCHAR:
        // The word holds n - 2: data plus expanded blanks for VARCHAR, and just the data length
        // for the others.
        wv::store_le16(p, static_cast<uint16_t>(n - 2));
        if (c->len != 0)
            memcpy(p + 2, c->data, c->len);
        if (t == NTYPE_VARCHAR)
            memset(p + 2 + c->len, ' ', c->n_blank);
        break;
    case NTYPE_BIT:
    case NTYPE_TINYINT:
        p[0] = static_cast<uint8_t>(v->i4.v);
        break;
    case NTYPE_SMALLINT:
        wv::store_le16(p, static_cast<uint16_t>(v->i4.v));
        break;
    case NTYPE_INT:
    case NTYPE_REAL:
        memcpy(p, &v->i4.v, 4);
        break;
    case NTYPE_BIGINT:
    case NTYPE_DOUBLE:
        memcpy(p, &v->i8.v, 8);
        break;
    case NTYPE_DEC:
    case NTYPE_DEC4:
    case NTYPE_DEC8:
        // The length byte is dec_rec's result, which is that of zero when the value was damaged.
        p[0] = static_cast<uint8_t>(dec_rec(&v->dec.v, p + 1));
        break;
    case NTYPE_BLOB:
    case NTYPE_TEXT:
        lob_rec_put(c, p);
        break;
    case NTYPE_INTERVAL_YM:
        ivl_ym_put(&v->ym.v, p);
        break;
    case NTYPE_INTERVAL_DT:
        ivl_dt_put(&v->dt.v, p);
        break;
    case NTYPE_ROWID:
        dop_rowid_to_be12(&v->rowid, p);
        break;
    case NTYPE_DATETIME2:
    case NTYPE_DATETIME2_TZ:
        memcpy(p, &v->time.v, sizeof v->time.v);
        break;
    default:
        wvtime_to_org_fmt(&v->time.v, p);
        break;
    }
    return 1 + n;
}

uint32_t dop_ntype_pack_for_rlog2(uint8_t *dst, const uint32_t *flag, const ntype *t,
                                  int32_t extra_bit)
{
    // The code must fit in 6 bits, since bit 6 carries extra_bit and bit 7 the flag's low bit. A
    // larger code writes nothing and gives 0.
    if (t->type > 0x3F)
        return 0;
    uint8_t b = static_cast<uint8_t>(t->type);
    if (extra_bit != 0)
        b |= 0x40;
    if (flag != nullptr && (*flag & 1) != 0)
        b |= 0x80;
    dst[0] = b;
    // CHAR and BINARY add their declared length as le16, giving 3 bytes.
    if (t->type == NTYPE_CHAR || t->type == NTYPE_BINARY) {
        wv::store_le16(dst + 1, t->len);
        return 3;
    }
    return 1;
}

/* ---- The bind-data forms ---- */

namespace
{

// Codes used only in the bind-data form: 100 marks a string, 101..110 take the 24-byte day-time
// interval form and 111..113 the 12-byte year-month one.
constexpr uint16_t kBpStr = 100;
constexpr uint16_t kBpDtFirst = 101;
constexpr uint16_t kBpDtLast = 110;
constexpr uint16_t kBpYmFirst = 111;
constexpr uint16_t kBpYmLast = 113;

bool bp_is_str(uint16_t t)
{
    return t <= NTYPE_VARCHAR || t == kBpStr;
}

// The bind-data length; UINT32_MAX for a string too long for its 16 bits.
uint32_t bp_len(const dop_data *v, uint16_t t)
{
    // Blank word plus data, so a 10-byte string gives 12. Blanks are never expanded here.
    if (bp_is_str(t))
        return v->str.len > kUShortMax - 2 ? UINT32_MAX : v->str.len + 2;
    if (t >= kBpDtFirst && t <= kBpDtLast)
        return 24;
    if (t >= kBpYmFirst && t <= kBpYmLast)
        return 12;
    switch (t) {
    case NTYPE_BIT:
    case NTYPE_TINYINT:
    case NTYPE_SMALLINT:
    case NTYPE_INT:
    case NTYPE_REAL:
    case NTYPE_BOOLEAN:
        // BOOLEAN takes 4 bytes, but the writer fills them from the flag word.
        return 4;
    case NTYPE_BIGINT:
    case NTYPE_DOUBLE:
        return 8;
    case NTYPE_DEC:
    case NTYPE_DEC4:
    case NTYPE_DEC8:
        return dec_rec_len(&v->dec.v);
    case NTYPE_BINARY:
    case NTYPE_VARBINARY:
        return v->str.len > kUShortMax ? UINT32_MAX : v->str.len;
    case NTYPE_ROWID:
        return 12;
    default:
        // The date and time widths; any other code gives 0, and the writer then writes nothing.
        return packed_width(t);
    }
}

} // namespace

// Gives 0 only when a string or binary is too long.
uint32_t dop_data_pack_calc_size_for_bp(const dop_data *v, uint16_t t)
{
    uint32_t n = bp_len(v, t);
    return n == UINT32_MAX ? 0 : n;
}

uint32_t dop_data_pack_for_bp(uint8_t *dst, const dop_data *v, uint16_t t)
{
    uint32_t n = bp_len(v, t);
    // A code with no bind form counts 0 and writes nothing.
    if (n == UINT32_MAX || n == 0)
        return 0;
    const nstr *c = &v->str;
    if (bp_is_str(t)) {
        wv::store_le16(dst, static_cast<uint16_t>(c->n_blank));
        if (c->len != 0)
            memcpy(dst + 2, c->data, c->len);
        return n;
    }
    if (t >= kBpDtFirst && t <= kBpDtLast) {
        ivl_dt_put(&v->dt.v, dst);
        return n;
    }
    if (t >= kBpYmFirst && t <= kBpYmLast) {
        ivl_ym_put(&v->ym.v, dst);
        return n;
    }
    switch (t) {
    case NTYPE_BIT:
    case NTYPE_TINYINT:
    case NTYPE_SMALLINT:
    case NTYPE_INT:
    case NTYPE_REAL:
        memcpy(dst, &v->i4.v, 4);
        break;
    case NTYPE_BOOLEAN:
        wv::store_le32(dst, v->flag);
        break;
    case NTYPE_BIGINT:
    case NTYPE_DOUBLE:
        memcpy(dst, &v->i8.v, 8);
        break;
    case NTYPE_DEC:
    case NTYPE_DEC4:
    case NTYPE_DEC8:
        dec_rec(&v->dec.v, dst);
        break;
    case NTYPE_BINARY:
    case NTYPE_VARBINARY:
        if (c->len != 0)
            memcpy(dst, c->data, c->len);
        break;
    case NTYPE_ROWID:
        dop_rowid_to_be12(&v->rowid, dst);
        break;
    default:
        put_packed(&v->time.v, t, dst);
        break;
    }
    return n;
}

// Cuts a string or binary down to exactly total bytes as head, "...", tail. A string with total 13
// gives head (13-2-3)/2 = 4 and tail 4, so 2+4+3+4. A binary with total 10 gives head 3 and tail
// 4, the tail taking the odd byte.
uint32_t dop_data_pack_tail_for_bp(uint8_t *dst, const dop_data *v, uint16_t t, uint32_t total)
{
    bool str = t <= NTYPE_VARCHAR;
    if (!str && t != NTYPE_BINARY && t != NTYPE_VARBINARY)
        return 0;
    const uint32_t prefix = str ? 2 : 0;
    const nstr *c = &v->str;
    // Gives 0 when total cannot hold the prefix and the three dots.
    if (total < prefix + 3)
        return 0;
    uint32_t head = (total - prefix - 3) / 2;
    uint32_t tail = total - head - prefix - 3;
    // Head and tail come from the value: one shorter than them would be
    // read past its end.
    if (uint64_t{head} + tail > c->len)
        return 0;
    uint8_t *p = dst;
    if (str) {
        wv::store_le16(p, static_cast<uint16_t>(c->n_blank));
        p += 2;
    }
    if (head != 0)
        memcpy(p, c->data, head);
    memcpy(p + head, "...", 3);
    if (tail != 0)
        memcpy(p + head + 3, c->data + c->len - tail, tail);
    return total;
}

// Gives 1 only for a string with no data and no blanks, or a binary with no data; every other code
// and value gives 0.
int32_t dop_data_without_alen(uint16_t t, const dop_data *v)
{
    if (t <= NTYPE_VARCHAR)
        return v->str.len == 0 && v->str.n_blank == 0 ? 1 : 0;
    if (t == NTYPE_BINARY || t == NTYPE_VARBINARY)
        return v->str.len == 0 ? 1 : 0;
    return 0;
}

namespace
{

// Terminates the text after str_from_int, so text needs room for *text_len + 1 bytes.
int32_t bp_int_text(int32_t n, char *text, uint32_t *text_len)
{
    if (int32_t rc = str_from_int(n, 11, text, text_len); rc < 0)
        return rc;
    text[*text_len] = '\0';
    return 0;
}

// The length must equal the packed width, e.g. 3 for DATE. A validator's rejection is pushed here
// under the bind reader's name. A formatting failure returns its code unpushed.
int32_t bp_time_text(sess_ctx *ctx, const uint8_t *b, uint32_t len, uint16_t t, char *text)
{
    if (len != packed_width(t))
        return kInvalidDatetime;
    int32_t rc = 0;
    switch (t) {
    case NTYPE_DATE:
        rc = wvdt_date_validate(b);
        if (rc == 0)
            return wv_date_to_char(b, text) != 0 ? 0 : kInvalidDate;
        break;
    case NTYPE_TIME:
        rc = wvdt_time_validate(b);
        if (rc == 0)
            return wv_time_to_char(b, text) != 0 ? 0 : kInvalidDatetime;
        break;
    case NTYPE_DATETIME:
        rc = wvdt_datetime_validate(b);
        if (rc == 0)
            return wvdt_to_char(b, text) != 0 ? 0 : kInvalidDatetime;
        break;
    case NTYPE_DATETIME2:
        rc = wvdt2_datetime_validate(b);
        if (rc == 0)
            return wvdt2_to_char(b, text) != 0 ? 0 : kInvalidDatetime;
        break;
    // The zoned forms are decoded into a wvtime first. TIME_TZ checks the time fields, the others
    // the full datetime, and then both check the zone.
    default: { // the zoned forms
        wvtime v{};
        get_packed(b, t, &v);
        rc = t == NTYPE_TIME_TZ
                 ? wvtime_time_validate(v.hour, v.minute, v.second, wvtime_get_msec(&v))
                 : wvtime_datetime_validate(v);
        if (rc == 0)
            rc = wvtime_tz_validate(v.zone);
        if (rc == 0)
            return wvtime_to_char(&v, t, -1, text) == 0 ? 0 : kInvalidDatetime;
        break;
    }
    }
    // Reached only when a validator rejected the value; the caller pushes kInvalidDatetime on top
    // of this code.
    push(ctx, rc, "dop_data_unpack_for_bp");
    return kInvalidDatetime;
}

int32_t bp_text(sess_ctx *ctx, const uint8_t *src, uint16_t t, uint32_t len, char *text,
                uint32_t *text_len, uint32_t *blank)
{
    wv::ByteReader r(src, len);
    if (bp_is_str(t)) {
        // At least 3 bytes: the blank word plus one text byte. For len 7 the text takes 5 bytes
        // and a terminator, so text must hold len - 1 bytes.
        if (len < 3)
            return kFailCast;
        *blank = r.u16le();
        memcpy(text, src + 2, len - 2);
        text[len - 2] = '\0';
        *text_len = len - 2;
        return 0;
    }
    if (t >= kBpDtFirst && t <= kBpYmLast) {
        bool dt = t <= kBpDtLast;
        if (len != (dt ? 24u : 12u))
            return kInvalidInterval;
        int32_t rc;
        int32_t kind;
        if (dt) {
            interval_dt iv;
            ivl_dt_get(r, &iv);
            if ((rc = interval_dt_validate(&iv, iv.type)) < 0)
                return rc;
            // The kind sits in bits 8..15 of type. Day-time intervals reject kinds up to
            // INTERVAL_MONTH, and year-month intervals reject kinds above it.
            kind = (iv.type >> 8) & 0xFF;
            if (kind <= INTERVAL_MONTH || wv_interval_dt_to_char(&iv, text, iv.type) == 0)
                return kInvalidInterval;
        } else {
            interval_ym iv;
            ivl_ym_get(r, &iv);
            if ((rc = interval_ym_validate(&iv, iv.type)) < 0)
                return rc;
            kind = (iv.type >> 8) & 0xFF;
            if (kind > INTERVAL_MONTH || wv_interval_ym_to_char(&iv, text, iv.type) == 0)
                return kInvalidInterval;
        }
        *text_len = static_cast<uint32_t>(strlen(text));
        return 0;
    }
    switch (t) {
    case NTYPE_BIT:
    case NTYPE_TINYINT:
    case NTYPE_SMALLINT:
    case NTYPE_INT:
    case NTYPE_BOOLEAN: {
        if (len != 4)
            return kInvalidNumber;
        // All these take 4 bytes. SMALLINT is read again from the first two bytes and
        // sign-extended: FF FF 00 00 gives 65535 as i32 but -1 as SMALLINT.
        int32_t n = r.i32le();
        if (t == NTYPE_SMALLINT)
            n = static_cast<int16_t>(wv::load_le16(src));
        // BIT and TINYINT must be in -128..127, and BOOLEAN must be 0 or 1, a negative value
        // failing through the unsigned cast. SMALLINT and INT are not range-checked.
        bool over = (t == NTYPE_BIT || t == NTYPE_TINYINT) ? (n < -128 || n > 127)
                    : t == NTYPE_BOOLEAN                   ? static_cast<uint32_t>(n) > 1
                                                           : false;
        if (over)
            return DOP_EC_OVERFLOW;
        return bp_int_text(n, text, text_len);
    }
    case NTYPE_BIGINT: {
        if (len != 8)
            return kInvalidNumber;
        // Twenty-four bytes hold the longest int64 text, "-9223372036854775808" (20 characters),
        // plus the terminator.
        int n = snprintf(text, 24, "%lld", static_cast<long long>(r.i64le()));
        *text_len = static_cast<uint32_t>(n);
        return 0;
    }
    case NTYPE_DEC:
    case NTYPE_DEC4:
    case NTYPE_DEC8: {
        if (len > 22)
            return kFailCast;
        // The record is validated before the move, so the move only sees a valid decimal.
        if (int32_t rc = xdec_validate(src, static_cast<uint16_t>(len)); rc < 0)
            return rc;
        xdec x;
        if (int32_t rc = xdec_move_from_nrec(&x, src, static_cast<uint16_t>(len)); rc < 0)
            return rc;
        uint32_t n = 0;
        if (int32_t rc = xdec_to_char_with_zero(&x, text, 128, 0, 0, '.', &n); rc < 0)
            return rc;
        *text_len = n;
        text[n] = '\0';
        return 0;
    }
    case NTYPE_REAL:
    case NTYPE_DOUBLE: {
        bool dbl = t == NTYPE_DOUBLE;
        if (len != (dbl ? 8u : 4u))
            return kInvalidNumber;
        double d;
        if (dbl) {
            uint64_t w = r.u64le();
            memcpy(&d, &w, 8);
        } else {
            uint32_t w = r.u32le();
            float f;
            memcpy(&f, &w, 4);
            d = f;
        }
        // NaN passes the range checks; it has no number text either.
        if (d != d || (dbl ? ntype_is_double_overflow(d) : ntype_is_float_overflow(d)) != 0)
            return DOP_EC_OVERFLOW;
        *text_len = static_cast<uint32_t>(wv_dou2char(dbl ? 1 : 0, text, d));
        return 0;
    }
    case NTYPE_DATE:
    case NTYPE_TIME:
    case NTYPE_DATETIME:
    case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ:
    case NTYPE_DATETIME2:
    case NTYPE_DATETIME2_TZ: {
        if (int32_t rc = bp_time_text(ctx, src, len, t, text); rc < 0)
            return rc;
        *text_len = static_cast<uint32_t>(strlen(text));
        return 0;
    }
    case NTYPE_BINARY:
    case NTYPE_VARBINARY:
        // An empty binary is rejected. The text is 2 + 2*len characters, so 3 bytes give 8.
        if (len == 0)
            return kFailCast;
        nbin_to_char(src, len, text);
        *text_len = 2 + 2 * len;
        return 0;
    case NTYPE_ROWID: {
        // Only a 12-byte ROWID is read. Its text is 18 characters, written into a 19-byte room and
        // terminated at 18.
        if (len != 12)
            return kInvalidRowid;
        dop_rowid rd;
        dop_rowid_from_be12(src, &rd);
        wvrd w{rd.p1, rd.p2, rd.rowno};
        if (wvrd_base64_from_wvrd(&w, text, 19) < 0)
            return kInvalidRowid;
        text[18] = '\0';
        *text_len = 18;
        return 0;
    }
    // A code without a bind text gives empty text and success.
    default:
        text[0] = '\0';
        return 0;
    }
}

} // namespace

// The outputs are zeroed first. A null src succeeds with *text_len 0 and does not touch text. On
// failure the text is emptied and the code is pushed and returned.
int32_t dop_data_unpack_for_bp(sess_ctx *ctx, void *, const uint8_t *src, uint16_t t, uint32_t len,
                               char *text, uint32_t *text_len, uint32_t *blank)
{
    *text_len = 0;
    *blank = 0;
    if (src == nullptr)
        return 0;
    int32_t rc = bp_text(ctx, src, t, len, text, text_len, blank);
    if (rc < 0) {
        *text_len = 0;
        text[0] = '\0';
        return push(ctx, rc, "dop_data_unpack_for_bp");
    }
    return 0;
}
