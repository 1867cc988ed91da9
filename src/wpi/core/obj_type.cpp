// Object type descriptions: the tree under a dtype_info, read from the
// server's form, written in the client's form and in the compact form that
// heads object data in a BLOB, and the walks over trees (free, copy,
// identity, n-th field, validity and adjustability of stored class data).
#include <string.h>

#include "base/codec.h"
#include "wpi/core/msgbuf.h"
#include "wpi/core/obj.h"
#include "wv/wpi_mem_track.h"

namespace
{

// An element of an ARRAY or SARRAY that came without a block.
const dtype_info kNoElem{0, 0, 0, nullptr, 0};

// Memory comes from the tracked allocator and is zeroed, so a new block starts with null lists, a
// null collection and a null type_desc; the free walks rely on this to take apart a block that was
// only partly filled. Returns null when memory runs out.
void *obj_alloc(size_t n)
{
    void *p = di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(n), __FILE__, __LINE__);
    if (p != nullptr)
        memset(p, 0, n);
    return p;
}

// Takes null, so a block whose index or collection was never made can be freed without a check.
void obj_free(void *p)
{
    if (p != nullptr)
        di_free(&wpi_mem_mgmt, p);
}

// Zeroing also nulls type_desc, so a later wpi_free_type_desc on this type does nothing until a
// block is attached.
void clear_dtype(dtype_info *t)
{
    memset(t, 0, sizeof *t);
}

// The first node becomes both first and last. The index is not touched here; index_list builds it
// once all nodes are in.
void list_append(wpi_fld_list *l, wpi_fld_node *n)
{
    n->prev = l->last;
    n->next = nullptr;
    (l->last != nullptr ? l->last->next : l->first) = n;
    l->last = n;
    l->count++;
}

// Positions for a finished list; false when memory ran out.
bool index_list(wpi_fld_list *l)
{
    // An empty list keeps a null index, and the n-th field lookup then walks the list, which finds
    // nothing.
    if (l->count <= 0)
        return true;
    auto **ix = static_cast<wpi_fld_node **>(obj_alloc(sizeof(wpi_fld_node *) * size_t(l->count)));
    if (ix == nullptr)
        return false;
    size_t i = 0;
    // Fills at most count slots, in list order, so index[i] is the i-th node.
    for (wpi_fld_node *n = l->first; n != nullptr && i < size_t(l->count); n = n->next)
        ix[i++] = n;
    l->index = ix;
    return true;
}

// Each node's own type tree is freed before the node itself, so a list of records or classes
// nested to any depth is released. The list is left empty and reusable.
void free_list(wpi_fld_list *l)
{
    obj_free(l->index);
    l->index = nullptr;
    wpi_fld_node *n = l->first;
    while (n != nullptr) {
        wpi_fld_node *next = n->next;
        wpi_free_type_desc(&n->type);
        obj_free(n);
        n = next;
    }
    l->first = l->last = nullptr;
    l->count = 0;
}

// These casts do not check the type code; callers pass only types whose code matches the block.
const wpi_array_desc *arr_of(const dtype_info *t)
{
    return static_cast<const wpi_array_desc *>(t->type_desc);
}
const wpi_record_desc *rec_of(const dtype_info *t)
{
    return static_cast<const wpi_record_desc *>(t->type_desc);
}
// An ARRAY or SARRAY without a block yields kNoElem (code 0, no block), so walks down an element
// chain end there instead of reading null.
const dtype_info *elem_of(const dtype_info *t)
{
    const wpi_array_desc *a = arr_of(t);
    return a != nullptr ? &a->elem : &kNoElem;
}
// Records give their own list and CLASS or object BLOB types give the class list. Any other type,
// or a missing block, gives a shared empty list, so callers can loop without null checks.
const wpi_fld_list *flds_of(const dtype_info *t)
{
    static const wpi_fld_list empty{0, nullptr, nullptr, nullptr};
    if (t->type == WPI_TYPE_RECORD)
        return rec_of(t) != nullptr ? &rec_of(t)->flds : &empty;
    const wpi_cls_desc *c = wpi_cls_of(t);
    return c != nullptr ? &c->flds : &empty;
}

// ---- Reading the server form -------------------------------------------------------------

struct Unpack {
    // The reader over the server bytes, and the first error met. fail keeps only that first code
    // and returns false, so every step can end with "return fail(...)".
    wv::ByteReader r;
    int32_t code = 70000;
    bool fail(int32_t c)
    {
        if (code == 70000)
            code = c;
        return false;
    }
    // A little-endian u16 length, then that many bytes. Up to 128 are taken, and the terminator
    // goes at out[n], which the 129-byte name buffers always hold.
    bool name(char *out)
    {
        uint16_t n = r.u16le();
        if (!r.ok() || n > WPI_OBJ_NAME_MAX)
            return fail(WPI_ERR_INVALID_MSG);
        if (!r.copy(out, n))
            return fail(WPI_ERR_INVALID_MSG);
        out[n] = '\0';
        return true;
    }
    // Each node is appended before its type is read. If the read fails, the half-filled node is
    // already in the list, and the caller's wpi_free_type_desc on the outer type releases it.
    bool fields(wpi_fld_list *l, uint32_t k, int32_t depth)
    {
        for (uint32_t i = 0; i < k; i++) {
            // A field takes at least the 12 bytes of a plain type: a count
            // that the bytes left cannot hold fails before nodes pile up.
            if (r.left() < 12)
                return fail(WPI_ERR_INVALID_MSG);
            auto *n = static_cast<wpi_fld_node *>(obj_alloc(sizeof(wpi_fld_node)));
            if (n == nullptr)
                return fail(WPI_ERR_OUT_OF_MEMORY);
            list_append(l, n);
            if (!one(&n->type, depth + 1))
                return false;
        }
        // True once the position index is built; a failed allocation turns into an out-of-memory
        // failure.
        return index_list(l) || fail(WPI_ERR_OUT_OF_MEMORY);
    }
    // Reads one description, recursing for elements, keys and fields. Each block is attached to
    // out before its contents are read, so on any failure the whole partial tree hangs from the
    // top dtype_info and one free releases it.
    bool one(dtype_info *out, int32_t depth)
    {
        clear_dtype(out);
        if (depth > WPI_TYPE_DESC_DEPTH_MAX)
            return fail(WPI_ERR_INVALID_MSG);
        int32_t t = r.i32le();
        if (!r.ok())
            return fail(WPI_ERR_INVALID_MSG);
        out->type = t;
        switch (t) {
        case WPI_TYPE_ARRAY:
        case WPI_TYPE_SARRAY: {
            auto *a = static_cast<wpi_array_desc *>(obj_alloc(sizeof(wpi_array_desc)));
            if (a == nullptr)
                return fail(WPI_ERR_OUT_OF_MEMORY);
            out->type_desc = a;
            if (!name(a->name))
                return false;
            // The 16 bytes after the name are skipped, then a 32-bit count that is kept only for
            // SARRAY. An ARRAY stores 0.
            r.skip(16);
            int32_t n = r.i32le();
            if (!r.ok())
                return fail(WPI_ERR_INVALID_MSG);
            a->count = t == WPI_TYPE_SARRAY ? n : 0;
            // The element follows the header directly. For example, an SARRAY of 3 plain elements
            // is code, name, 16 skipped bytes, 3, then the element's code, length and scale.
            return one(&a->elem, depth + 1);
        }
        case WPI_TYPE_RECORD: {
            auto *rd = static_cast<wpi_record_desc *>(obj_alloc(sizeof(wpi_record_desc)));
            if (rd == nullptr)
                return fail(WPI_ERR_OUT_OF_MEMORY);
            out->type_desc = rd;
            if (!name(rd->name))
                return false;
            r.skip(16);
            uint16_t k = r.u16le();
            if (!r.ok())
                return fail(WPI_ERR_INVALID_MSG);
            rd->count = k;
            return fields(&rd->flds, k, depth);
        }
        case WPI_TYPE_CLASS: {
            // Schema id, kind and attr start at -1, so a block cut short before they are read
            // still carries a kind that matches no class kind.
            auto *c = static_cast<wpi_cls_desc *>(obj_alloc(sizeof(wpi_cls_desc)));
            if (c == nullptr)
                return fail(WPI_ERR_OUT_OF_MEMORY);
            c->head.schema_id = -1;
            c->head.kind = -1;
            c->attr = -1;
            out->type_desc = c;
            if (!name(c->head.name))
                return false;
            // Four bytes lie between schema id and kind and are skipped. A short read is caught
            // once, by the ok check after attr.
            c->head.schema_id = r.i32le();
            r.skip(4);
            c->head.kind = r.i32le();
            c->attr = r.i32le();
            if (!r.ok())
                return fail(WPI_ERR_INVALID_MSG);
            // A collection class has no field list: its three head words and two more words are
            // followed by a key description (index tables only) and then the element description.
            if (c->head.kind == WPI_CLS_KIND_COLL) {
                auto *co = static_cast<wpi_coll_desc *>(obj_alloc(sizeof(wpi_coll_desc)));
                if (co == nullptr)
                    return fail(WPI_ERR_OUT_OF_MEMORY);
                c->coll = co;
                co->head1 = r.i32le();
                co->head2 = r.i32le();
                co->head3 = r.u16le();
                co->kind = r.u16le();
                co->word = r.i32le();
                if (!r.ok())
                    return fail(WPI_ERR_INVALID_MSG);
                if (co->kind == WPI_COLL_INDEX && !one(&co->key, depth + 1))
                    return false;
                return one(&co->elem, depth + 1);
            }
            // Any other class kind carries a u16 field count and the fields. decl_count limits
            // later copies and n-th field lookups.
            uint16_t k = r.u16le();
            if (!r.ok())
                return fail(WPI_ERR_INVALID_MSG);
            c->decl_count = k;
            return fields(&c->flds, k, depth);
        }
        default:
            // wpi_is_support_dtype decides which plain codes are taken. Code 13 is refused with
            // its own error, and other refused codes get the generic unknown-type error.
            if (wpi_is_support_dtype(t, 0) == 0)
                return fail(t == 13 ? WPI_ERR_BOOLEAN_TYPE : WPI_ERR_UNKNOWN_TYPE);
            out->length = r.i32le();
            out->scale = r.i32le();
            if (!r.ok())
                return fail(WPI_ERR_INVALID_MSG);
            // char_length mirrors length for codes 0 and 1, and for code 2 unless the low halves
            // of length and scale are 512 and 6.
            if (t == 0 || t == 1 ||
                (t == 2 && !((out->length & 0xFFFF) == 512 && (out->scale & 0xFFFF) == 6)))
                out->char_length = out->length;
            return true;
        }
    }
};

// ---- Client form ------------------------------------------------------------------------------

// Writes into a msgbuf, a flat buffer, or nowhere (measuring).
struct PackSink {
    // Writes go to the message when buf is set, else to out at offset n. With neither set, only
    // the count moves, which lets a caller size out with a null-buffer call first.
    msgbuf *buf = nullptr;
    uint8_t *out = nullptr;
    uint32_t n = 0;
    void put(const void *p, uint32_t k)
    {
        if (buf != nullptr)
            msgbuf_write(buf, p, k);
        else if (out != nullptr)
            memcpy(out + n, p, k);
        n += k;
    }
    void u16(uint16_t v)
    {
        uint8_t b[2];
        wv::store_le16(b, v);
        put(b, 2);
    }
    void u32(uint32_t v)
    {
        uint8_t b[4];
        wv::store_le32(b, v);
        put(b, 4);
    }
    // The name is capped at 128 bytes and written as a u16 length plus bytes, with no terminator,
    // matching what Unpack::name reads.
    void name(const char *s)
    {
        size_t k = strnlen(s, WPI_OBJ_NAME_MAX);
        u16(static_cast<uint16_t>(k));
        put(s, static_cast<uint32_t>(k));
    }
};

// level is the connection's message version. ARRAY and SARRAY loop instead of recursing: each
// writes its header, then the loop goes on with the element. Records recurse into each field. A
// class writes only its name, kind, attr and, for a collection, its three head words; no fields or
// element follow.
void pack(PackSink &s, uint16_t level, const dtype_info *t)
{
    for (;;) {
        s.u32(static_cast<uint32_t>(t->type));
        switch (t->type) {
        case WPI_TYPE_ARRAY:
        case WPI_TYPE_SARRAY:
            s.name(wpi_obj_type_name(t));
            s.u32(0);
            s.u32(0);
            s.u32(t->type == WPI_TYPE_SARRAY && arr_of(t) != nullptr
                      ? static_cast<uint32_t>(arr_of(t)->count)
                      : 0);
            t = elem_of(t);
            continue;
        case WPI_TYPE_RECORD: {
            s.name(wpi_obj_type_name(t));
            s.u32(0);
            s.u32(0);
            const wpi_fld_list *l = flds_of(t);
            s.u16(static_cast<uint16_t>(l->count));
            for (const wpi_fld_node *n = l->first; n != nullptr; n = n->next)
                pack(s, level, &n->type);
            return;
        }
        case WPI_TYPE_CLASS: {
            const wpi_cls_desc *c = wpi_cls_of(t);
            s.name(wpi_obj_type_name(t));
            s.u32(static_cast<uint32_t>(c != nullptr ? c->head.kind : -1));
            s.u32(static_cast<uint32_t>(c != nullptr ? c->attr : -1));
            if (c != nullptr && c->head.kind == WPI_CLS_KIND_COLL) {
                const wpi_coll_desc *co = c->coll;
                s.u32(static_cast<uint32_t>(co != nullptr ? co->head1 : 0));
                s.u32(static_cast<uint32_t>(co != nullptr ? co->head2 : 0));
                s.u16(co != nullptr ? co->head3 : 0);
            }
            return;
        }
        default:
            // Code 9 with scale 129 is sent as length 20 and scale 0 when the version is 1 or
            // lower. Everything else sends its own length and scale.
            if (t->type == 9 && t->scale == 129 && level <= 1) {
                s.u32(20);
                s.u32(0);
            } else {
                s.u32(static_cast<uint32_t>(t->length));
                s.u32(static_cast<uint32_t>(t->scale));
            }
            return;
        }
    }
}

// ---- Compact form --------------------------------------------------------------------------

struct CompactSink {
    // A null out only counts, which is how wpi_calc_type_desc_len measures before
    // wpi_get_type_desc writes the same bytes.
    uint8_t *out;
    uint32_t n = 0;
    void u8(uint8_t v)
    {
        if (out != nullptr)
            out[n] = v;
        n += 1;
    }
    void u16(uint16_t v)
    {
        if (out != nullptr)
            wv::store_le16(out + n, v);
        n += 2;
    }
    void u32(uint32_t v)
    {
        if (out != nullptr)
            wv::store_le32(out + n, v);
        n += 4;
    }
};

// The compact form that heads stored class data. A class or object BLOB writes u16 119 and then a
// flag: 1 is followed by collection kind, word, key (index tables) and element, while 0 is
// followed by a u16 field count and the fields. A plain leaf is 6 bytes: code, length and low
// scale word. For example, a two-field class of plain fields takes 2+1+2+6+6 = 17 bytes.
void compact(CompactSink &s, const dtype_info *t)
{
    if (wpi_is_cls_type(t)) {
        const wpi_cls_desc *c = wpi_cls_of(t);
        s.u16(WPI_TYPE_CLASS);
        if (c != nullptr && c->head.kind == WPI_CLS_KIND_COLL && c->coll != nullptr) {
            s.u8(1);
            s.u16(c->coll->kind);
            s.u32(static_cast<uint32_t>(c->coll->word));
            if (c->coll->kind == WPI_COLL_INDEX)
                compact(s, &c->coll->key);
            compact(s, &c->coll->elem);
            return;
        }
        s.u8(0);
        const wpi_fld_list *l = flds_of(t);
        s.u16(static_cast<uint16_t>(l->count));
        for (const wpi_fld_node *n = l->first; n != nullptr; n = n->next)
            compact(s, &n->type);
        return;
    }
    switch (t->type) {
    // A BLOB that is not an object BLOB is written as code 12 with zero length and scale.
    case 12:
        s.u16(12);
        s.u16(0);
        s.u16(0);
        return;
    case WPI_TYPE_ARRAY:
        s.u16(WPI_TYPE_ARRAY);
        compact(s, elem_of(t));
        return;
    case WPI_TYPE_SARRAY:
        s.u16(WPI_TYPE_SARRAY);
        s.u32(static_cast<uint32_t>(arr_of(t) != nullptr ? arr_of(t)->count : 0));
        compact(s, elem_of(t));
        return;
    case WPI_TYPE_RECORD: {
        const wpi_fld_list *l = flds_of(t);
        s.u16(WPI_TYPE_RECORD);
        s.u16(static_cast<uint16_t>(l->count));
        for (const wpi_fld_node *n = l->first; n != nullptr; n = n->next)
            compact(s, &n->type);
        return;
    }
    default: {
        int32_t word = t->scale & 0xFFFF;
        // For codes 0 to 2 whose low scale word is 7 or 8, the character length is written in
        // place of the byte length.
        bool chars = (t->type == 0 || t->type == 1 || t->type == 2) && (word == 7 || word == 8);
        s.u16(static_cast<uint16_t>(t->type));
        s.u16(static_cast<uint16_t>(chars ? t->char_length : t->length));
        s.u16(static_cast<uint16_t>(word));
        return;
    }
    }
}

// ---- Adjustability -------------------------------------------------------------------------

bool adjust(wv::ByteReader &r, const dtype_info *t, int32_t cp, int32_t depth);

// Fields are checked in list order, and the first mismatch stops the walk.
bool adjust_fields(wv::ByteReader &r, const wpi_fld_list *l, int32_t cp, int32_t depth)
{
    for (const wpi_fld_node *n = l->first; n != nullptr; n = n->next)
        if (!adjust(r, &n->type, cp, depth + 1))
            return false;
    return true;
}

// Reads the stored compact form in the order compact writes it and compares it with the type. The
// result is false on any mismatch or short read. Depth is bounded at 64, like the server-form
// reader.
bool adjust(wv::ByteReader &r, const dtype_info *t, int32_t cp, int32_t depth)
{
    if (depth > WPI_TYPE_DESC_DEPTH_MAX)
        return false;
    uint16_t code = r.u16le();
    if (!r.ok())
        return false;
    if (wpi_is_cls_type(t)) {
        if (code != WPI_TYPE_CLASS)
            return false;
        uint8_t flag = r.u8();
        const wpi_cls_desc *c = wpi_cls_of(t);
        // A collection must carry flag 1 and the same collection kind and word. A plain class must
        // carry flag 0 and the same field count, and then its fields are compared one by one.
        if (c != nullptr && c->head.kind == WPI_CLS_KIND_COLL && c->coll != nullptr) {
            uint16_t kind = r.u16le();
            int32_t word = r.i32le();
            if (!r.ok() || flag != 1 || kind != c->coll->kind || word != c->coll->word)
                return false;
            if (kind == WPI_COLL_INDEX && !adjust(r, &c->coll->key, cp, depth + 1))
                return false;
            return adjust(r, &c->coll->elem, cp, depth + 1);
        }
        uint16_t k = r.u16le();
        const wpi_fld_list *l = flds_of(t);
        if (!r.ok() || flag != 0 || k != static_cast<uint32_t>(l->count))
            return false;
        return adjust_fields(r, l, cp, depth);
    }
    switch (t->type) {
    case WPI_TYPE_ARRAY:
        return code == WPI_TYPE_ARRAY && adjust(r, elem_of(t), cp, depth + 1);
    case WPI_TYPE_SARRAY: {
        int32_t n = r.i32le();
        return r.ok() && code == WPI_TYPE_SARRAY &&
               n == (arr_of(t) != nullptr ? arr_of(t)->count : 0) &&
               adjust(r, elem_of(t), cp, depth + 1);
    }
    case WPI_TYPE_RECORD: {
        uint16_t k = r.u16le();
        const wpi_fld_list *l = flds_of(t);
        return r.ok() && code == WPI_TYPE_RECORD && k == static_cast<uint32_t>(l->count) &&
               adjust_fields(r, l, cp, depth);
    }
    default:
        break;
    }
    // Plain leaves carry a u16 length and a u16 scale after the code.
    uint16_t len = r.u16le();
    uint16_t scale = r.u16le();
    if (!r.ok())
        return false;
    // For code 12 the stored code, length and scale must equal the type's, each cut to 16 bits.
    if (t->type == 12)
        return code == 12 && len == static_cast<uint16_t>(t->length) &&
               scale == static_cast<uint16_t>(t->scale);
    // For code 2, word 7 needs a stored code 2 of the same length, and word 8 accepts a stored
    // code 0 or 1 of the same length; both need scale 0. Any other word needs the length scaled by
    // code page: with code page 1, length 100 needs 400, and length 8191 or more needs 32767. With
    // any other code page, 100 needs 200, and 16383 or more needs 32767. The stored scale must
    // equal the word.
    if (t->type == 2) {
        int32_t word = t->scale & 0xFFFF;
        if (word == 7)
            return code == 2 && len == static_cast<uint16_t>(t->length) && scale == 0;
        if (word == 8)
            return (code == 0 || code == 1) && len == static_cast<uint16_t>(t->length) &&
                   scale == 0;
        bool utf8 = cp == 1;
        int64_t want = utf8 ? (t->length < 8191 ? 4 * int64_t(t->length) : 32767)
                            : (t->length < 16383 ? 2 * int64_t(t->length) : 32767);
        return len == want && scale == word;
    }
    return code == static_cast<uint16_t>(t->type) && len == static_cast<uint16_t>(t->length) &&
           scale == static_cast<uint16_t>(t->scale);
}

// ---- Copy and identity -----------------------------------------------------------------------

int32_t copy_list(wpi_fld_list *dst, const wpi_fld_list *src, uint32_t limit)
{
    // Copies at most limit fields. Each new node is appended before its type is copied, so on
    // failure the partly copied list is still reachable and freed with its block.
    uint32_t i = 0;
    for (const wpi_fld_node *n = src->first; n != nullptr && i < limit; n = n->next, i++) {
        auto *c = static_cast<wpi_fld_node *>(obj_alloc(sizeof(wpi_fld_node)));
        if (c == nullptr)
            return WPI_ERR_OUT_OF_MEMORY;
        list_append(dst, c);
        int32_t rc = wpi_copy_dtype_with_new_desc(&c->type, &n->type);
        if (rc < 0)
            return rc;
    }
    return index_list(dst) ? 0 : WPI_ERR_OUT_OF_MEMORY;
}

// Deep copy of a type's block. *out is set right after each allocation, so a failure part way
// leaves a partial block the caller can free. The result is 0 with null *out for a type without a
// block, and for code 12 that is not an object BLOB.
int32_t clone_block(const dtype_info *t, void **out)
{
    *out = nullptr;
    if (t->type_desc == nullptr)
        return 0;
    if (wpi_is_cls_type(t)) {
        const wpi_cls_desc *s = wpi_cls_of(t);
        auto *c = static_cast<wpi_cls_desc *>(obj_alloc(sizeof(wpi_cls_desc)));
        if (c == nullptr)
            return WPI_ERR_OUT_OF_MEMORY;
        *out = c;
        c->head = s->head;
        c->attr = s->attr;
        c->decl_count = s->decl_count;
        if (s->coll != nullptr) {
            auto *co = static_cast<wpi_coll_desc *>(obj_alloc(sizeof(wpi_coll_desc)));
            if (co == nullptr)
                return WPI_ERR_OUT_OF_MEMORY;
            c->coll = co;
            *co = *s->coll;
            clear_dtype(&co->key);
            clear_dtype(&co->elem);
            int32_t rc = 0;
            if (s->coll->kind == WPI_COLL_INDEX)
                rc = wpi_copy_dtype_with_new_desc(&co->key, &s->coll->key);
            if (rc >= 0)
                rc = wpi_copy_dtype_with_new_desc(&co->elem, &s->coll->elem);
            if (rc < 0)
                return rc;
        }
        // Only the first decl_count fields are copied.
        return copy_list(&c->flds, &s->flds, s->decl_count);
    }
    switch (t->type) {
    case WPI_TYPE_RECORD: {
        const wpi_record_desc *s = rec_of(t);
        auto *r = static_cast<wpi_record_desc *>(obj_alloc(sizeof(wpi_record_desc)));
        if (r == nullptr)
            return WPI_ERR_OUT_OF_MEMORY;
        *out = r;
        memcpy(r->name, s->name, sizeof r->name);
        r->count = s->count;
        return copy_list(&r->flds, &s->flds, UINT32_MAX);
    }
    case WPI_TYPE_ARRAY:
    case WPI_TYPE_SARRAY: {
        const wpi_array_desc *s = arr_of(t);
        auto *a = static_cast<wpi_array_desc *>(obj_alloc(sizeof(wpi_array_desc)));
        if (a == nullptr)
            return WPI_ERR_OUT_OF_MEMORY;
        *out = a;
        memcpy(a->name, s->name, sizeof a->name);
        a->count = s->count;
        return wpi_copy_dtype_with_new_desc(&a->elem, &s->elem);
    }
    case 12:
        return 0;
    default:
        // A block on any other type code is refused with this code.
        return -6119;
    }
}

bool field_is_same(const wpi_fld_list *a, const wpi_fld_list *b);

// Two object BLOBs match whatever their classes. Otherwise kinds must match, with -1 standing for
// a missing block. Collections compare only collection kind and element type, and other classes
// compare their field lists, a missing block counting as no fields.
bool cls_is_same(const dtype_info *a, const dtype_info *b)
{
    const wpi_cls_desc *x = wpi_cls_of(a);
    const wpi_cls_desc *y = wpi_cls_of(b);
    static const wpi_fld_list empty{0, nullptr, nullptr, nullptr};
    int32_t kx = x != nullptr ? x->head.kind : -1;
    int32_t ky = y != nullptr ? y->head.kind : -1;
    // Two object BLOBs are the same whatever their classes.
    if (wpi_is_obj_blob(a) && wpi_is_obj_blob(b))
        return true;
    if (kx != ky)
        return false;
    if (kx == WPI_CLS_KIND_COLL) {
        if (x->coll == nullptr || y->coll == nullptr)
            return x->coll == y->coll;
        return x->coll->kind == y->coll->kind && wpi_type_is_same(&x->coll->elem, &y->coll->elem);
    }
    return field_is_same(x != nullptr ? &x->flds : &empty, y != nullptr ? &y->flds : &empty);
}

// Equal counts, then the field types pair by pair. The last check also fails if one list has more
// nodes than its count says.
bool field_is_same(const wpi_fld_list *a, const wpi_fld_list *b)
{
    if (a->count != b->count)
        return false;
    const wpi_fld_node *x = a->first;
    const wpi_fld_node *y = b->first;
    for (; x != nullptr && y != nullptr; x = x->next, y = y->next)
        if (!wpi_type_is_same(&x->type, &y->type))
            return false;
    return x == nullptr && y == nullptr;
}

} // namespace

// "" for a type without a block and for types whose blocks carry no name.
const char *wpi_obj_type_name(const dtype_info *t)
{
    if (t->type_desc == nullptr)
        return "";
    if (wpi_is_cls_type(t))
        return wpi_cls_of(t)->head.name;
    switch (t->type) {
    case WPI_TYPE_RECORD:
        return rec_of(t)->name;
    case WPI_TYPE_ARRAY:
    case WPI_TYPE_SARRAY:
        return arr_of(t)->name;
    default:
        return "";
    }
}

// offset is checked first so that len - *offset cannot wrap. On failure the partial tree is freed
// and offset is left unmoved; on success it moves by exactly the bytes read.
int32_t wpi_type_unpack(const uint8_t *bytes, uint32_t len, uint32_t *offset, dtype_info *out)
{
    clear_dtype(out);
    if (*offset > len)
        return WPI_ERR_INVALID_MSG;
    Unpack u{wv::ByteReader(bytes + *offset, len - *offset)};
    if (!u.one(out, 0)) {
        wpi_free_type_desc(out);
        return u.code;
    }
    *offset += static_cast<uint32_t>(u.r.pos());
    return 70000;
}

int32_t wpi_type_pack(const wpi_con *con, msgbuf *buf, const dtype_info *type)
{
    PackSink s;
    s.buf = buf;
    // The connection's message version is the level that decides how code 9 with scale 129 is
    // sent.
    pack(s, con->msg_version, type);
    return static_cast<int32_t>(s.n);
}

uint32_t wpi_type_pack_to(uint16_t msg_version, uint8_t *out, const dtype_info *type)
{
    PackSink s;
    s.out = out;
    pack(s, msg_version, type);
    return s.n;
}

uint32_t wpi_calc_type_desc_len(const dtype_info *type)
{
    CompactSink s{nullptr};
    compact(s, type);
    return s.n;
}

uint32_t wpi_get_type_desc(const dtype_info *type, uint8_t *out)
{
    CompactSink s{out};
    compact(s, type);
    return s.n;
}

void wpi_obj_free_bytes(void *p)
{
    obj_free(p);
}

uint8_t wpi_is_valid_cls_data(const uint8_t *data, int32_t len, const dtype_info *type,
                              uint8_t **desc, uint32_t *desc_len)
{
    uint32_t n = wpi_calc_type_desc_len(type);
    // At least one byte is allocated, so a zero-length description still yields a non-null buffer.
    auto *mine = static_cast<uint8_t *>(obj_alloc(n == 0 ? 1 : n));
    *desc = mine;
    *desc_len = n;
    if (mine == nullptr)
        return 0;
    wpi_get_type_desc(type, mine);
    // Stored data is the 4-byte magic, the 4-byte description length n, the n description bytes
    // and then the value. len must be more than n + 8, compared in 64 bits; with n = 17, at least
    // 26 bytes are needed. On results 0 and 2, *desc keeps the caller-freed buffer.
    if (data == nullptr || len < 0 || static_cast<uint64_t>(len) <= uint64_t(n) + 8 ||
        wv::load_le32(data) != WPI_OBJ_MAGIC || wv::load_le32(data + 4) != n)
        return 0;
    if (memcmp(data + 8, mine, n) != 0)
        return 2;
    // On a match the computed description is no longer needed, and *desc points at the start of
    // the caller's data instead.
    obj_free(mine);
    *desc = const_cast<uint8_t *>(data);
    return 1;
}

bool wpi_can_adjust_obj_data(const uint8_t *stored, uint32_t stored_len, const dtype_info *type,
                             int32_t code_page)
{
    wv::ByteReader r(stored, stored_len);
    // r.ok() rejects a walk that read past stored_len. Bytes left after the description do not
    // make it fail.
    return adjust(r, type, code_page, 0) && r.ok();
}

// The result is always the type's code; *field stays null when there is no such field. A class
// collection or an ARRAY/SARRAY answers its element for any n, a plain type answers itself for n =
// 0, and class and record fields are bounded by decl_count and count.
int32_t wpi_get_obj_nth_fld_type(const dtype_info *type, uint32_t n, dtype_info **field)
{
    *field = nullptr;
    auto nth = [&](const wpi_fld_list *l, uint32_t limit) {
        if (n >= limit)
            return;
        // With an index, the field is one lookup; otherwise the list is walked n steps.
        if (l->index != nullptr) {
            if (n < static_cast<uint32_t>(l->count))
                *field = &l->index[n]->type;
            return;
        }
        const wpi_fld_node *x = l->first;
        for (uint32_t i = 0; x != nullptr && i < n; i++)
            x = x->next;
        if (x != nullptr)
            *field = const_cast<dtype_info *>(&x->type);
    };
    if (wpi_is_cls_type(type)) {
        const wpi_cls_desc *c = wpi_cls_of(type);
        if (c == nullptr)
            return type->type;
        if (c->head.kind == WPI_CLS_KIND_COLL) {
            if (c->coll != nullptr)
                *field = &c->coll->elem;
        } else {
            nth(&c->flds, c->decl_count);
        }
        return type->type;
    }
    switch (type->type) {
    case WPI_TYPE_ARRAY:
    case WPI_TYPE_SARRAY:
        if (arr_of(type) != nullptr)
            *field = const_cast<dtype_info *>(&arr_of(type)->elem);
        break;
    case WPI_TYPE_RECORD:
        if (rec_of(type) != nullptr)
            nth(&rec_of(type)->flds, rec_of(type)->count);
        break;
    default:
        if (n == 0)
            *field = const_cast<dtype_info *>(type);
        break;
    }
    return type->type;
}

// Frees the tree below the type, collection key and element or fields or array element first, and
// then the block. type_desc is nulled, so a second call does nothing.
void wpi_free_type_desc(dtype_info *type)
{
    if (type->type_desc == nullptr)
        return;
    if (wpi_is_cls_type(type)) {
        auto *c = static_cast<wpi_cls_desc *>(type->type_desc);
        if (c->coll != nullptr) {
            wpi_free_type_desc(&c->coll->key);
            wpi_free_type_desc(&c->coll->elem);
            obj_free(c->coll);
        }
        free_list(&c->flds);
    } else if (type->type == WPI_TYPE_RECORD) {
        free_list(&static_cast<wpi_record_desc *>(type->type_desc)->flds);
    } else if (type->type == WPI_TYPE_ARRAY || type->type == WPI_TYPE_SARRAY) {
        wpi_free_type_desc(&static_cast<wpi_array_desc *>(type->type_desc)->elem);
    }
    obj_free(type->type_desc);
    type->type_desc = nullptr;
}

// dst gets every scalar of src but never shares its block. A type that wpi_dtype_is_obj does not
// accept keeps no block even when src has one.
int32_t wpi_copy_dtype_with_new_desc(dtype_info *dst, const dtype_info *src)
{
    *dst = *src;
    dst->type_desc = nullptr;
    if (!wpi_dtype_is_obj(src) && src->type_desc == nullptr)
        return 0;
    if (!wpi_dtype_is_obj(src))
        return 0;
    // The deep copy is built on a temporary, which is freed on failure. dst then holds no block at
    // all rather than a half-built one.
    dtype_info tmp = *src;
    int32_t rc = clone_block(src, &tmp.type_desc);
    if (rc < 0) {
        wpi_free_type_desc(&tmp);
        return rc;
    }
    dst->type_desc = tmp.type_desc;
    return 0;
}

// Walks down array chains in a loop, with SARRAY counts compared on the way. Class pairs go to
// cls_is_same and records compare fields. Plain types match on code alone; length and scale are
// not compared.
bool wpi_type_is_same(const dtype_info *a, const dtype_info *b)
{
    for (;;) {
        if (wpi_is_cls_type(a) && wpi_is_cls_type(b))
            return cls_is_same(a, b);
        if (a->type != b->type)
            return false;
        switch (a->type) {
        case WPI_TYPE_SARRAY:
            if ((arr_of(a) != nullptr ? arr_of(a)->count : 0) !=
                (arr_of(b) != nullptr ? arr_of(b)->count : 0))
                return false;
            [[fallthrough]];
        case WPI_TYPE_ARRAY:
            a = elem_of(a);
            b = elem_of(b);
            continue;
        case WPI_TYPE_RECORD:
            return field_is_same(flds_of(a), flds_of(b));
        default:
            return true;
        }
    }
}
