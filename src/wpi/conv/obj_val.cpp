// Object values: what an object handle holds, and the byte form in which a
// value travels between client and server, written from the application's
// values and read into values the client owns.
#include <string.h>
#include <strings.h>

#include <vector>

#include "base/codec.h"
#include "wpi/conv/ctype2dtype.h"
#include "wpi/core/obj.h"
#include "wv/wpi_ctype.h"
#include "wv/wpi_mem_track.h"

namespace
{

// Every block comes back zero-filled, which callers rely on: new slots start null, index-table
// entries start empty, and a string key copied into a block one byte longer stays NUL-terminated.
void *obj_alloc(size_t n)
{
    void *p = di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(n), __FILE__, __LINE__);
    if (p != nullptr)
        memset(p, 0, n);
    return p;
}

void obj_free(void *p)
{
    if (p != nullptr)
        di_free(&wpi_mem_mgmt, p);
}

bool is_composite(const dtype_info *t)
{
    // Composite types are the ones written and read as nested handles rather than as a single byte
    // cell.
    return wpi_dtype_is_obj_low(t->type) != 0;
}

// Key types the server holds as string cells: CHAR, VARCHAR, BLOB, BINARY,
// VARBINARY and TEXT (and the second CHAR code); every other key is an
// integer.
bool str_key_type(int32_t code)
{
    return (code >= 0 && code <= 2) || code == 12 || (code >= 17 && code <= 19);
}

// The C type a composite field of this type takes.
int16_t composite_ctype(const dtype_info *t)
{
    switch (t->type) {
    case WPI_TYPE_ARRAY:
        return WSQL_C_ARRAY;
    case WPI_TYPE_RECORD:
        return WSQL_C_RECORD;
    case WPI_TYPE_SARRAY:
        return WSQL_C_SARRAY;
    default:
        return WSQL_C_CLASS;
    }
}

const wpi_coll_desc *coll_of(const dtype_info *t)
{
    // Null for any type that is not a collection; callers use that to tell plain classes and
    // records from collections.
    return wpi_is_coll_type(t) ? wpi_cls_of(t)->coll : nullptr;
}

const dtype_info *nth_type(const dtype_info *t, uint32_t n)
{
    dtype_info *f = nullptr;
    wpi_get_obj_nth_fld_type(t, n, &f);
    return f;
}

// The field types of a class or record in order, as the n-th field lookup
// gives them, without walking the list from its start for every field.
struct Fields {
    const wpi_fld_node *node = nullptr;
    // The declared count caps the walk even if the node list is longer.
    uint32_t limit = 0;
    uint32_t i = 0;
    explicit Fields(const dtype_info *t)
    {
        // A class description wins over the record branch; a type that is neither leaves limit 0,
        // so next() gives null at once.
        if (const wpi_cls_desc *c = wpi_cls_of(t)) {
            node = c->flds.first;
            limit = c->decl_count;
        } else if (t->type == WPI_TYPE_RECORD && t->type_desc != nullptr) {
            const auto *r = static_cast<const wpi_record_desc *>(t->type_desc);
            node = r->flds.first;
            limit = r->count;
        }
    }
    const dtype_info *next()
    {
        // i counts calls, so every call after limit keeps returning null; callers treat null as a
        // type with fewer fields than the handle has slots.
        if (i++ >= limit || node == nullptr)
            return nullptr;
        const dtype_info *t = &node->type;
        node = node->next;
        return t;
    }
};

// ---- Writing --------------------------------------------------------------------------

// A handle nests at most as deep as a type description may.
constexpr int32_t kMaxDepth = WPI_TYPE_DESC_DEPTH_MAX + 1;

// Lays the form down from a handle's application values; once the buffer runs out it keeps
// counting bytes without storing them, so pos ends at the size the whole form needs.
struct Writer {
    uint8_t *buf;
    uint32_t cap;
    zone_info *zone;
    uint32_t pos;
    // Sticky: once set, nothing more is stored and length patches are skipped.
    bool over = false; // the form does not fit

    // Zero after overflow or when pos already lies past cap, so the subtraction never wraps.
    uint32_t left() const { return over || pos > cap ? 0 : cap - pos; }
    bool room(uint32_t n)
    {
        // Example: cap 10, pos 8, n 4 gives left 2, which is less than 4, so over is set and every
        // later write also stores nothing.
        if (over || n > left()) {
            over = true;
            return false;
        }
        return true;
    }
    void u8(uint8_t v)
    {
        if (room(1))
            buf[pos] = v;
        // pos advances whether or not the byte was stored, keeping the count of needed bytes
        // exact.
        pos += 1;
    }
    void u16(uint16_t v)
    {
        if (room(2))
            wv::store_le16(buf + pos, v);
        pos += 2;
    }
    void u32(uint32_t v)
    {
        if (room(4))
            wv::store_le32(buf + pos, v);
        pos += 4;
    }
    void put(const void *p, uint32_t n)
    {
        if (room(n) && n > 0)
            memcpy(buf + pos, p, n);
        pos += n;
    }
    void patch32(uint32_t at, uint32_t v)
    {
        if (!over && at + 4 <= cap)
            wv::store_le32(buf + at, v);
    }

    int32_t part(const wpi_obj *obj, int32_t depth);
    int32_t field(const dtype_info *t, const obj_val_rec *v, int32_t depth);
    int32_t value_bytes(const dtype_info *t, const obj_val_rec *v, bool wide, bool *null);
};

// Writes a length head (2 bytes, or 4 when wide) and the converted bytes behind it, converting
// straight into the buffer; the head is filled only after the conversion reports how much it
// wrote.
int32_t Writer::value_bytes(const dtype_info *t, const obj_val_rec *v, bool wide, bool *null)
{
    *null = false;
    uint32_t head = wide ? 4 : 2;
    int64_t written = 0, used_chars = 0, used_bytes = 0;
    // Example: a narrow head with 1 byte left gives room_left -1, so the direct conversion is
    // skipped and the value goes to the separate try below.
    int64_t room_left = static_cast<int64_t>(left()) - head;
    int32_t rc = -1;
    if (room_left >= 0 && !over)
        rc = wpi_ctype2dtype(v->data, v->len, v->ctype, buf + pos + head, room_left, t, zone,
                             &written, &used_chars, &used_bytes);
    if (rc < 0 || over) {
        // It may have failed for want of room only: convert apart to tell.
        int64_t span = v->len > 0 ? 4 * v->len + 64 : 64;
        if (!wide)
            span = 65536;
        std::vector<uint8_t> tmp(static_cast<size_t>(span));
        int32_t rc2 = wpi_ctype2dtype(v->data, v->len, v->ctype, tmp.data(), span, t, zone,
                                      &written, &used_chars, &used_bytes);
        if (rc2 < 0)
            return rc2;
        // 70001 from the conversion is taken as a null value: nothing is counted, and field()
        // rewrites the present flag to 0.
        if (rc2 == 70001) {
            *null = true;
            return 70000;
        }
        // Only room was lacking: the form is marked as not fitting, but head and bytes are counted
        // so the caller learns the full size.
        over = true;
        pos += head + static_cast<uint32_t>(written);
        return 70000;
    }
    if (rc == 70001) {
        *null = true;
        return 70000;
    }
    // A narrow head holds at most 0xFFFF; longer output is refused rather than cut.
    if (!wide && written > 0xFFFF)
        return WPI_ERR_STRING_TRUNCATED;
    if (wide)
        wv::store_le32(buf + pos, static_cast<uint32_t>(written));
    else
        wv::store_le16(buf + pos, static_cast<uint16_t>(written));
    pos += head + static_cast<uint32_t>(written);
    return 70000;
}

// Each field starts with a 0 byte and a present flag; a missing value writes flag 0 and nothing
// more.
int32_t Writer::field(const dtype_info *t, const obj_val_rec *v, int32_t depth)
{
    u8(0);
    if (v == nullptr) {
        u8(0);
        return 70000;
    }
    if (is_composite(t)) {
        if (v->ctype != composite_ctype(t))
            return WPI_ERR_INVALID_C_TYPE;
        // The field must name a live handle of the field's own type that
        // holds application values: anything else would be misread by the
        // server, or walked as something it is not.
        const auto *sub = static_cast<const wpi_obj *>(v->data);
        if (sub == nullptr || hhead_magic_valid(sub, WPI_HANDLE_OBJ) == 0 || sub->type == nullptr ||
            sub->val_kind == 2 || !wpi_type_is_same(sub->type, t))
            return WPI_ERR_INVALID_DATA_BUFFER;
        u8(1);
        return part(sub, depth + 1);
    }
    // start is the present flag's offset, so a null value can rewind to it.
    uint32_t start = pos;
    u8(1);
    // Types 12 and 19 carry a 4-byte length head and all others a 2-byte one, matching what
    // Reader::cell expects.
    bool wide = t->type == 12 || t->type == 19;
    bool null = false;
    int32_t rc = value_bytes(t, v, wide, &null);
    if (rc < 0)
        return rc;
    if (null) {
        // Drops the head and bytes value_bytes counted and rewrites the flag as 0, so a null field
        // takes exactly two bytes.
        pos = start;
        u8(0);
    }
    return 70000;
}

// The key and element of an index-table entry the application set.
int32_t write_node(Writer &w, const wpi_coll_desc *co, const obj_indtab_node *n, int32_t depth)
{
    // A CHAR key is sent as NCHAR with nul_term cleared in the shared zone; wpi_comp_data_to_byte
    // puts nul_term back when the whole write ends.
    int32_t kc = n->key_ctype == WSQL_C_CHAR ? WSQL_C_NCHAR : n->key_ctype;
    if (n->key_ctype == WSQL_C_CHAR)
        w.zone->nul_term = 0;
    if (!((kc >= 0 && kc <= 4) || (kc >= 8 && kc <= 11)))
        return WPI_ERR_INVALID_C_TYPE;
    // String keys go as a 4-byte length and raw bytes, integer keys as a bare 4-byte word; the
    // collection's key type decides which, not the entry.
    if (str_key_type(co->key.type)) {
        if (kc != WSQL_C_NCHAR)
            return WPI_ERR_INVALID_C_TYPE;
        int64_t len = n->key_len;
        if (len == WPI_NTS && n->key != nullptr)
            len = static_cast<int64_t>(strlen(static_cast<const char *>(n->key)));
        if (len < 0 || len > INT32_MAX || (len > 0 && n->key == nullptr))
            return WPI_ERR_INVALID_DATA_LENGTH;
        w.u32(static_cast<uint32_t>(len));
        w.put(n->key, static_cast<uint32_t>(len));
    } else {
        if (kc == WSQL_C_NCHAR)
            return WPI_ERR_INVALID_C_TYPE;
        // For integer keys the key pointer field carries the value itself; its low 32 bits are
        // written.
        w.u32(static_cast<uint32_t>(reinterpret_cast<intptr_t>(n->key)));
    }
    // A value length of -1 writes the element as absent.
    if (n->val_len == -1)
        return w.field(&co->elem, nullptr, depth);
    obj_val_rec v{n->val_ctype == WSQL_C_CHAR ? int16_t(WSQL_C_NCHAR) : n->val_ctype, n->val,
                  n->val_len};
    if (n->val_ctype == WSQL_C_CHAR)
        w.zone->nul_term = 0;
    return w.field(&co->elem, &v, depth);
}

// Writes one handle's form by its type; each length word is written as 0 first and patched at the
// end with the bytes counted from start, so nested parts count toward their parent's length.
int32_t Writer::part(const wpi_obj *obj, int32_t depth)
{
    // Bounds recursion through nested handles, whose chains need not stop on their own.
    if (depth > kMaxDepth)
        return WPI_ERR_INVALID_DATA_BUFFER;
    const dtype_info *t = obj->type;
    uint32_t start = pos;
    int32_t rc = 70000;
    // Only handles holding application values (val_kind 1) yield records; for any other kind, or
    // past the slot array, the field is written as absent.
    auto slot = [&](uint32_t i) -> const obj_val_rec * {
        return obj->val_kind == 1 && i < obj->count && obj->vals != nullptr
                   ? static_cast<const obj_val_rec *>(obj->vals[i])
                   : nullptr;
    };
    if (wpi_is_cls_type(t)) {
        // The leading 0 is the byte Reader::cls reads as its reference flag; this writer always
        // sends the class itself.
        u8(0);
        // Placeholder for the class length, patched below; since start precedes the 0 byte, the
        // length covers it too.
        uint32_t len_at = pos;
        u32(0);
        const wpi_coll_desc *co = coll_of(t);
        if (co != nullptr) {
            u16(co->kind);
            if (co->kind == WPI_COLL_VARRAY || co->kind == WPI_COLL_NESTED) {
                u16(static_cast<uint16_t>(co->elem.type));
                u32(obj->count);
                for (uint32_t i = 0; i < obj->count && rc >= 0; i++)
                    rc = field(&co->elem, slot(i), depth);
            } else if (co->kind == WPI_COLL_INDEX) {
                u16(static_cast<uint16_t>(co->elem.type));
                u32(obj->count);
                for (const obj_indtab_node *n = obj->node_first; n != nullptr && rc >= 0;
                     n = n->next)
                    rc = write_node(*this, co, n, depth);
            }
        } else {
            Fields fl(t);
            for (uint32_t i = 0; i < obj->count && rc >= 0; i++) {
                const dtype_info *ft = fl.next();
                // A class with more slots than declared fields is refused rather than written
                // short.
                if (ft == nullptr)
                    return WPI_ERR_INVALID_DB_TYPE;
                rc = field(ft, slot(i), depth);
            }
        }
        patch32(len_at, pos - start);
        return rc;
    }
    switch (t->type) {
    case WPI_TYPE_RECORD: {
        u32(0);
        Fields fl(t);
        for (uint32_t i = 0; i < obj->count && rc >= 0; i++) {
            const dtype_info *ft = fl.next();
            if (ft == nullptr)
                return WPI_ERR_INVALID_DB_TYPE;
            rc = field(ft, slot(i), depth);
        }
        patch32(start, pos - start);
        return rc;
    }
    case WPI_TYPE_ARRAY:
    case WPI_TYPE_SARRAY: {
        const dtype_info *et = nth_type(t, 0);
        // Length, count, and for ARRAY three more words left at 0; Reader::part reads the last two
        // as a count of extra words to skip, so zeros mean none.
        u32(0);
        u32(obj->count);
        if (t->type == WPI_TYPE_ARRAY) {
            u32(0);
            u32(0);
            u32(0);
        }
        for (uint32_t i = 0; i < obj->count && rc >= 0; i++)
            rc = field(et, slot(i), depth);
        patch32(start, pos - start);
        return rc;
    }
    default:
        return 70000;
    }
}

// ---- Cell chunks ---------------------------------------------------------------------------

// Cells of values read from the server are carved from chunks the top-level
// handle keeps: a fetch refills the same handle row after row, and one
// allocation per field was most of what filling it cost.
struct CellChunk {
    CellChunk *next;
    size_t cap;
    // Bytes handed out so far; always a multiple of 8 because requests are rounded up.
    size_t used;
    uint8_t *data() { return reinterpret_cast<uint8_t *>(this + 1); }
};
static_assert(sizeof(CellChunk) % 8 == 0, "cells stay 8-aligned");

constexpr size_t kChunkMin = 4096;
// A chunk grown past this for one large value is not kept for the next.
constexpr size_t kChunkKeep = size_t(1) << 20;

void *chunk_alloc(void **head, size_t n)
{
    // Rounded to 8 so the next cell stays aligned; a 13-byte request takes 16.
    n = (n + 7) & ~size_t(7);
    auto *c = static_cast<CellChunk *>(*head);
    if (c != nullptr && c->cap - c->used >= n) {
        void *p = c->data() + c->used;
        c->used += n;
        return p;
    }
    // Each new chunk doubles the newest, or a larger request gets a chunk of its own size;
    // example: newest chunk 4096 with 4000 used and a 200-byte request gives a fresh 8192-byte
    // chunk, and the 96 bytes left behind go unused.
    size_t cap = c != nullptr ? 2 * c->cap : kChunkMin;
    if (cap < n)
        cap = n;
    // Keeps header plus cap within the signed size di_malloc takes.
    if (cap > INT64_MAX - sizeof(CellChunk))
        return nullptr;
    auto *fresh = static_cast<CellChunk *>(di_malloc(
        &wpi_mem_mgmt, static_cast<int64_t>(sizeof(CellChunk) + cap), __FILE__, __LINE__));
    if (fresh == nullptr)
        return nullptr;
    fresh->next = c;
    fresh->cap = cap;
    fresh->used = n;
    *head = fresh;
    return fresh->data();
}

// keep: the newest (largest) chunk stays, emptied, unless it is very large.
void chunks_release(void **head, bool keep)
{
    auto *c = static_cast<CellChunk *>(*head);
    *head = nullptr;
    // Example: with chunks of 8192 and 4096 and keep set, the 8192 one is emptied and kept and the
    // 4096 one freed; a newest chunk over 1 MiB is freed too.
    if (c != nullptr && keep && c->cap <= kChunkKeep) {
        CellChunk *rest = c->next;
        c->next = nullptr;
        c->used = 0;
        *head = c;
        c = rest;
    }
    while (c != nullptr) {
        CellChunk *next = c->next;
        di_free(&wpi_mem_mgmt, c);
        c = next;
    }
}

// ---- Reading ------------------------------------------------------------------------------

struct RegEntry {
    wpi_obj *obj;
    // Set only once the class has been read without error; back-references to it are refused until
    // then.
    bool done;
};

struct Reader {
    // Reads are checked through ok() after a group of them, and bytes() gives null when too few
    // bytes are left.
    wv::ByteReader r;
    void **cells; // the top-level handle's chunks
    // Ids are positions; most forms register a few classes, which the
    // inline entries hold without an allocation.
    struct Registry {
        RegEntry inline_[8];
        std::vector<RegEntry> more;
        size_t n = 0;
        size_t size() const { return n; }
        RegEntry &operator[](size_t i) { return i < 8 ? inline_[i] : more[i - 8]; }
        void push_back(const RegEntry &e)
        {
            if (n < 8)
                inline_[n] = e;
            else
                more.push_back(e);
            n++;
        }
    } reg;

    int32_t part(wpi_obj *obj, int32_t depth);
    int32_t field(wpi_obj *parent, const dtype_info *t, void **slot, int32_t depth);
    int32_t cls(wpi_obj *obj, int32_t depth);
    int32_t cell(void **slot, bool wide);
};

// Elements take at least two bytes each: a count the bytes left cannot hold
// is refused before anything grows.
bool count_fits(const wv::ByteReader &r, uint64_t n)
{
    // Example: with 10 bytes left, a count of 5 passes and 6 is refused; n is 64-bit, so the
    // doubling cannot wrap.
    return n * 2 <= r.left();
}

// Reads a length head (4 bytes when wide, else 2) and the bytes, copying them into a cell carved
// from the top-level chunks.
int32_t Reader::cell(void **slot, bool wide)
{
    uint32_t n = wide ? r.u32le() : r.u16le();
    const uint8_t *p = r.bytes(n);
    if (p == nullptr)
        return WPI_ERR_INVALID_MSG;
    // The bytes follow the cell.
    auto *c = static_cast<obj_val_cell *>(chunk_alloc(cells, sizeof(obj_val_cell) + n));
    if (c == nullptr)
        return WPI_ERR_OUT_OF_MEMORY;
    // The tag lets free_value leave cells to the chunk release instead of freeing them one by one.
    c->tag = WPI_OBJ_CELL_TAG;
    c->data = reinterpret_cast<uint8_t *>(c + 1);
    if (n > 0)
        memcpy(c->data, p, n);
    c->len = n;
    *slot = c;
    return 70000;
}

// Mirrors Writer::field: the first byte is skipped, and a present flag of 0 leaves the slot as it
// was.
int32_t Reader::field(wpi_obj *parent, const dtype_info *t, void **slot, int32_t depth)
{
    r.u8();
    uint8_t present = r.u8();
    if (!r.ok())
        return WPI_ERR_INVALID_MSG;
    if (present == 0)
        return 70000;
    if (is_composite(t)) {
        auto *sub = static_cast<wpi_obj *>(obj_alloc(sizeof(wpi_obj)));
        if (sub == nullptr)
            return WPI_ERR_OUT_OF_MEMORY;
        // The nested handle takes the parent as owner and the parent's value kind.
        wpi_init_obj(parent, 1, t, sub, parent->val_kind);
        // A nested SARRAY gets its slots from the count its form gives
        // (checked against the bytes), not from the size its type claims.
        int32_t rc = t->type == WPI_TYPE_SARRAY ? 0 : wpi_gen_obj_val_fld(sub);
        if (rc >= 0)
            rc = part(sub, depth + 1);
        // On failure the partial nested handle and all it holds are released, so the slot never
        // points at half-read values.
        if (rc < 0) {
            wpi_free_obj_val(sub);
            wpi_deinit_obj(sub);
            obj_free(sub);
            return rc;
        }
        *slot = sub;
        return 70000;
    }
    return cell(slot, t->type == 12 || t->type == 19);
}

// Reads a class value: either a reference to a class read earlier in this form, or the class
// itself, registered under the next id before its fields are read.
int32_t Reader::cls(wpi_obj *obj, int32_t depth)
{
    const dtype_info *t = obj->type;
    const wpi_cls_desc *c = wpi_cls_of(t);
    if (c != nullptr && c->head.kind >= 6 && c->head.kind <= 8)
        return WPI_ERR_INVALID_DB_TYPE;
    uint8_t ref = r.u8();
    if (!r.ok())
        return WPI_ERR_INVALID_MSG;
    if (ref == 1) {
        uint32_t id = r.u32le();
        // The value must have been read whole and be of this type: one still
        // being read would contain itself, and another type's slots hold
        // other kinds of values.
        if (!r.ok() || id >= reg.size() || !reg[id].done || !wpi_type_is_same(reg[id].obj->type, t))
            return WPI_ERR_INVALID_MSG;
        const wpi_obj *src = reg[id].obj;
        // A handle with no slots yet gets as many as the source has.
        if (obj->vals == nullptr && src->count > 0) {
            int32_t rc = wpi_inc_obj_val_fld(&obj->count, &obj->vals, src->count);
            if (rc < 0)
                return rc;
        }
        // Slot counts must agree, since the slot pointers are copied one for one.
        if (obj->count != src->count)
            return WPI_ERR_INVALID_MSG;
        for (uint32_t i = 0; i < src->count; i++)
            obj->vals[i] = src->vals[i];
        // The values still belong to the source handle; borrowed makes free_slots clear these
        // slots without freeing them.
        obj->borrowed = 1;
        return 70000;
    }
    size_t id = reg.size();
    // Registered before reading, so an id naming this class from within itself finds done false
    // and is refused.
    reg.push_back({obj, false});
    r.skip(4);
    if (!r.ok())
        return WPI_ERR_INVALID_MSG;
    const wpi_coll_desc *co = coll_of(t);
    int32_t rc = 70000;
    if (co == nullptr) {
        Fields fl(t);
        for (uint32_t i = 0; i < obj->count && rc >= 0; i++) {
            const dtype_info *ft = fl.next();
            if (ft == nullptr)
                return WPI_ERR_INVALID_MSG;
            rc = field(obj, ft, &obj->vals[i], depth);
        }
    } else {
        uint16_t kind = r.u16le();
        if (!r.ok())
            return WPI_ERR_INVALID_MSG;
        if (kind == WPI_COLL_VARRAY || kind == WPI_COLL_NESTED || kind == WPI_COLL_INDEX) {
            r.skip(2);
            uint32_t n = r.u32le();
            if (!r.ok() || !count_fits(r, n))
                return WPI_ERR_INVALID_MSG;
            // New slots are appended after any the handle already has.
            uint32_t first = obj->count;
            rc = wpi_inc_obj_val_fld(&obj->count, &obj->vals, n);
            for (uint32_t i = 0; i < n && rc >= 0; i++) {
                void **slot = &obj->vals[first + i];
                if (kind != WPI_COLL_INDEX) {
                    rc = field(obj, &co->elem, slot, depth);
                    continue;
                }
                auto *e = static_cast<obj_indtab_entry *>(obj_alloc(sizeof(obj_indtab_entry)));
                if (e == nullptr)
                    return WPI_ERR_OUT_OF_MEMORY;
                *slot = e;
                e->tag = WPI_OBJ_ENTRY_TAG;
                e->composite = is_composite(&co->elem) ? 1 : 0;
                if (str_key_type(co->key.type)) {
                    uint32_t kl = r.u32le();
                    const uint8_t *kp = r.bytes(kl);
                    if (kp == nullptr)
                        return WPI_ERR_INVALID_MSG;
                    // One extra zeroed byte keeps the copied key NUL-terminated.
                    e->key = static_cast<char *>(obj_alloc(size_t(kl) + 1));
                    if (e->key == nullptr)
                        return WPI_ERR_OUT_OF_MEMORY;
                    memcpy(e->key, kp, kl);
                    e->key_len = kl;
                } else {
                    e->key_int = r.i32le();
                    e->key_len = -1;
                    if (!r.ok())
                        return WPI_ERR_INVALID_MSG;
                }
                rc = field(obj, &co->elem, &e->value, depth);
            }
        }
    }
    // An unknown collection kind reads nothing after its kind word and still counts as done.
    if (rc >= 0)
        reg[id].done = true;
    return rc;
}

// Reads one handle's form by its type, filling the slots a record already has and growing them for
// ARRAY and SARRAY.
int32_t Reader::part(wpi_obj *obj, int32_t depth)
{
    if (depth > kMaxDepth)
        return WPI_ERR_INVALID_MSG;
    const dtype_info *t = obj->type;
    if (wpi_is_cls_type(t))
        return cls(obj, depth);
    int32_t rc = 70000;
    switch (t->type) {
    case WPI_TYPE_RECORD: {
        r.skip(4);
        if (!r.ok())
            return WPI_ERR_INVALID_MSG;
        Fields fl(t);
        for (uint32_t i = 0; i < obj->count && rc >= 0; i++) {
            const dtype_info *ft = fl.next();
            if (ft == nullptr)
                return WPI_ERR_INVALID_MSG;
            rc = field(obj, ft, &obj->vals[i], depth);
        }
        return rc;
    }
    case WPI_TYPE_SARRAY: {
        r.skip(4);
        uint32_t n = r.u32le();
        const auto *a = static_cast<const wpi_array_desc *>(t->type_desc);
        // The declared size, 0 when the type gives none; a form with more elements than this is
        // refused.
        uint32_t size = a != nullptr && a->count > 0 ? static_cast<uint32_t>(a->count) : 0;
        if (!r.ok() || n > size || !count_fits(r, n))
            return WPI_ERR_INVALID_MSG;
        if (obj->count < n) {
            rc = wpi_inc_obj_val_fld(&obj->count, &obj->vals, n - obj->count);
            if (rc < 0)
                return rc;
        }
        const dtype_info *et = nth_type(t, 0);
        for (uint32_t i = 0; i < n && rc >= 0; i++)
            rc = field(obj, et, &obj->vals[i], depth);
        return rc;
    }
    case WPI_TYPE_ARRAY: {
        // Header words as the writer lays them out: length, count, a skipped word, then two words
        // whose sum counts 4-byte words to skip.
        r.skip(4);
        uint32_t n = r.u32le();
        r.skip(4);
        uint64_t extra = uint64_t(r.u32le()) + r.u32le();
        if (!r.ok() || extra * 4 > r.left())
            return WPI_ERR_INVALID_MSG;
        r.skip(static_cast<size_t>(extra * 4));
        if (!count_fits(r, n))
            return WPI_ERR_INVALID_MSG;
        uint32_t first = obj->count;
        rc = wpi_inc_obj_val_fld(&obj->count, &obj->vals, n);
        const dtype_info *et = nth_type(t, 0);
        for (uint32_t i = 0; i < n && rc >= 0; i++)
            rc = field(obj, et, &obj->vals[first + i], depth);
        return rc;
    }
    default:
        return 70000;
    }
}

void free_nested(void *p)
{
    auto *o = static_cast<wpi_obj *>(p);
    wpi_free_obj_val(o);
    wpi_deinit_obj(o);
    obj_free(o);
}

// A value read from the server, by what its first word says.
void free_value(void *p)
{
    // The first word is read through memcpy, so no alignment of p is assumed.
    uint64_t tag;
    memcpy(&tag, p, sizeof tag);
    if (tag == WPI_OBJ_ENTRY_TAG) {
        auto *e = static_cast<obj_indtab_entry *>(p);
        obj_free(e->key);
        if (e->value != nullptr)
            free_value(e->value);
        obj_free(e);
    } else if (tag == WPI_OBJ_CELL_TAG) {
        // Its chunk goes with the top-level handle's values.
    } else {
        free_nested(p);
    }
}

// Releases what the slots hold; the array itself stays.
void free_slots(wpi_obj *obj)
{
    if (obj->vals == nullptr)
        return;
    // Application values: each slot's block is freed with obj_free.
    if (obj->val_kind == 1) {
        for (uint32_t i = 0; i < obj->count; i++) {
            obj_free(obj->vals[i]);
            obj->vals[i] = nullptr;
        }
        return;
    }
    // Borrowed slots belong to another handle, and kinds other than 1 and 2 own nothing here;
    // their slots are only cleared.
    if (obj->val_kind != 2 || obj->borrowed) {
        for (uint32_t i = 0; i < obj->count; i++)
            obj->vals[i] = nullptr;
        return;
    }
    for (uint32_t i = 0; i < obj->count; i++) {
        void *p = obj->vals[i];
        obj->vals[i] = nullptr;
        if (p != nullptr)
            free_value(p);
    }
}

void free_nodes(wpi_obj *obj)
{
    // Only the nodes themselves are freed; their key and value buffers are left alone.
    obj_indtab_node *n = obj->node_first;
    while (n != nullptr) {
        obj_indtab_node *next = n->next;
        obj_free(n);
        n = next;
    }
    obj->node_first = obj->node_last = nullptr;
    obj->n_nodes = 0;
}

// Unlinks from the descriptor's doubly linked list of handles, fixing first and last at the ends;
// the caller holds the descriptor mutex.
void obj_list_remove(wpi_objdesc *d, wpi_obj *o)
{
    (o->dprev != nullptr ? o->dprev->dnext : d->obj_first) = o->dnext;
    (o->dnext != nullptr ? o->dnext->dprev : d->obj_last) = o->dprev;
    o->dprev = o->dnext = nullptr;
    d->n_objs--;
}

} // namespace

void wpi_unbind_obj(wpi_obj *obj)
{
    wpi_objdesc *d = obj->desc;
    if (d == nullptr)
        return;
    // Only the unlink runs under the mutex; the values are freed after it is released.
    os_mutex2_enter(&d->mutex);
    obj_list_remove(d, obj);
    os_mutex2_exit(&d->mutex);
    wpi_free_obj_val(obj);
    obj->desc = nullptr;
    obj->type = nullptr;
    obj->val_kind = 0;
    obj->svr_sel = -1;
}

void wpi_deinit_obj(wpi_obj *obj)
{
    hhead_bzero(obj);
    // A bound handle also leaves its descriptor's list; either way its values are released.
    if (obj->desc != nullptr)
        wpi_unbind_obj(obj);
    else
        wpi_free_obj_val(obj);
    wpi_deinit_diag(&obj->diag);
    if (obj->has_mutex) {
        di_free_mutex(&wpi_mem_mgmt, &obj->mutex);
        obj->has_mutex = 0;
    }
}

wpi_con *wpi_obj_con(const wpi_obj *obj)
{
    // Nested handles are owned by their parent handle; the walk climbs to the top-level handle,
    // whose owner is the connection, so a record inside a class inside a top-level handle takes
    // two steps.
    while (obj != nullptr && obj->nested)
        obj = static_cast<const wpi_obj *>(obj->owner);
    return obj != nullptr ? static_cast<wpi_con *>(obj->owner) : nullptr;
}

void wpi_init_obj(void *owner, uint8_t nested, const dtype_info *type, wpi_obj *obj,
                  int16_t val_kind)
{
    // Zeroes the whole handle first, so slots, chunks, nodes and the descriptor link all start
    // empty.
    memset(obj, 0, sizeof *obj);
    hhead_set_magic(obj, WPI_HANDLE_OBJ);
    wpi_init_diag(&obj->diag, WPI_HANDLE_OBJ, obj);
    obj->owner = owner;
    obj->nested = nested;
    obj->type = type;
    obj->val_kind = val_kind;
    // A nested handle takes its parent's svr_sel, which needs owner to be a wpi_obj whenever
    // nested is set.
    obj->svr_sel = nested ? static_cast<const wpi_obj *>(owner)->svr_sel : -1;
}

// Sets up empty slots by type: a plain class one per declared field, a record one per field, a
// SARRAY its declared size, an ARRAY or collection class none since they grow as read, any other
// type one.
int32_t wpi_gen_obj_val_fld(wpi_obj *obj)
{
    obj->count = 0;
    obj->vals = nullptr;
    const dtype_info *t = obj->type;
    if (t == nullptr)
        return 0;
    uint32_t n = 1;
    if (wpi_is_cls_type(t)) {
        const wpi_cls_desc *c = wpi_cls_of(t);
        n = c == nullptr || c->head.kind == WPI_CLS_KIND_COLL ? 0 : c->decl_count;
    } else if (t->type == WPI_TYPE_ARRAY) {
        n = 0;
    } else if (t->type == WPI_TYPE_RECORD) {
        n = t->type_desc != nullptr ? static_cast<const wpi_record_desc *>(t->type_desc)->count : 0;
    } else if (t->type == WPI_TYPE_SARRAY) {
        const auto *a = static_cast<const wpi_array_desc *>(t->type_desc);
        n = a != nullptr && a->count > 0 ? static_cast<uint32_t>(a->count) : 0;
    }
    if (n == 0)
        return 0;
    return wpi_inc_obj_val_fld(&obj->count, &obj->vals, n);
}

// Grows a slot array by n, keeping the old slots in front and zeroing the new ones; example: count
// 3, n 2 gives 5 slots, the first 3 copied and the last 2 null.
int32_t wpi_inc_obj_val_fld(uint32_t *count, void ***vals, uint32_t n)
{
    if (n == 0)
        return 0;
    uint64_t total = uint64_t(*count) + n;
    // Keeps the byte size within 32 bits; on refusal the old array and count are untouched.
    if (total > UINT32_MAX / sizeof(void *))
        return WPI_ERR_OUT_OF_MEMORY;
    auto **grown = static_cast<void **>(obj_alloc(static_cast<size_t>(total) * sizeof(void *)));
    if (grown == nullptr)
        return WPI_ERR_OUT_OF_MEMORY;
    if (*vals != nullptr && *count > 0)
        memcpy(grown, *vals, *count * sizeof(void *));
    obj_free(*vals);
    *vals = grown;
    *count = static_cast<uint32_t>(total);
    return 0;
}

void wpi_free_obj_val(wpi_obj *obj)
{
    // Slots are released before the chunks their cells live in and before the slot array itself,
    // which free_slots still walks.
    free_nodes(obj);
    free_slots(obj);
    chunks_release(&obj->cells, false);
    obj_free(obj->vals);
    obj->vals = nullptr;
    obj->count = 0;
    obj->borrowed = 0;
}

// Empties a handle between fills; the newest chunk is kept for the next row.
void wpi_clear_obj_val(wpi_obj *obj)
{
    free_nodes(obj);
    free_slots(obj);
    chunks_release(&obj->cells, true);
    const dtype_info *t = obj->type;
    // Fixed-shape types keep their emptied slot array because the reader fills those slots in
    // place; arrays and collections drop it, since reading appends to whatever slots exist.
    bool keep = t != nullptr && ((wpi_is_cls_type(t) && !wpi_is_coll_type(t)) ||
                                 t->type == WPI_TYPE_RECORD || t->type == WPI_TYPE_SARRAY);
    if (!keep) {
        obj_free(obj->vals);
        obj->vals = nullptr;
        obj->count = 0;
    }
    obj->borrowed = 0;
    obj->val_kind = 0;
}

// Writes obj's form into buf from *pos on; on success *pos moves to the end of the form even when
// it did not fit, so the caller learns the size needed.
int32_t wpi_comp_data_to_byte(uint8_t *buf, int32_t cap, zone_info *zone, const wpi_obj *obj,
                              uint32_t *pos)
{
    if (obj->type == nullptr || !wpi_dtype_is_obj(obj->type))
        return 70000;
    Writer w{buf, cap < 0 ? 0u : static_cast<uint32_t>(cap), zone, *pos};
    // A null buffer starts out as not fitting, so the call only measures.
    if (buf == nullptr)
        w.over = true;
    // write_node clears nul_term for CHAR values; it is restored whatever the outcome.
    uint8_t nul_term = zone->nul_term;
    int32_t rc = w.part(obj, 0);
    zone->nul_term = nul_term;
    if (rc < 0)
        return rc;
    *pos = w.pos;
    // 70002 reports a form that did not fit within cap.
    return w.over ? 70002 : 70000;
}

int32_t wpi_comp_data_from_byte(const uint8_t *bytes, int32_t len, wpi_obj *obj)
{
    if (obj->type == nullptr || !wpi_dtype_is_obj(obj->type))
        return 0;
    // Cells go into the handle's own chunks; the registry starts empty, so back-references reach
    // only classes in this same form.
    Reader rd{wv::ByteReader(bytes, len < 0 ? 0 : static_cast<size_t>(len)), &obj->cells, {}};
    int32_t rc = rd.part(obj, 0);
    return rc < 0 ? rc : 70000;
}
