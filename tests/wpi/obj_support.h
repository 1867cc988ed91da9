// Shared fixture of the object tests: type descriptions in the server's
// form laid out byte by byte, trees read from them, and stand-alone object
// handles over such trees.
#pragma once

#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "wpi/core/obj.h"
#include "wv/wpi_mem_track.h"

namespace otest
{

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes &b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void put_name(Bytes &b, const std::string &n)
{
    put16(b, static_cast<uint16_t>(n.size()));
    b.insert(b.end(), n.begin(), n.end());
}
inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// ---- Server-form descriptions ----

inline Bytes plain(int32_t code, int32_t len = 0, int32_t scale = 0)
{
    Bytes b;
    put32(b, static_cast<uint32_t>(code));
    put32(b, static_cast<uint32_t>(len));
    put32(b, static_cast<uint32_t>(scale));
    return b;
}
inline Bytes array(const std::string &name, const Bytes &elem)
{
    Bytes b;
    put32(b, 117);
    put_name(b, name);
    for (int i = 0; i < 5; i++)
        put32(b, 0xEEEEEEEE); // ignored words
    return cat({b, elem});
}
inline Bytes sarray(const std::string &name, int32_t n, const Bytes &elem)
{
    Bytes b;
    put32(b, 122);
    put_name(b, name);
    for (int i = 0; i < 4; i++)
        put32(b, 0xEEEEEEEE);
    put32(b, static_cast<uint32_t>(n));
    return cat({b, elem});
}
inline Bytes record(const std::string &name, const std::vector<Bytes> &fields)
{
    Bytes b;
    put32(b, 121);
    put_name(b, name);
    for (int i = 0; i < 4; i++)
        put32(b, 0xEEEEEEEE);
    put16(b, static_cast<uint16_t>(fields.size()));
    for (const Bytes &f : fields)
        b.insert(b.end(), f.begin(), f.end());
    return b;
}
inline Bytes cls(const std::string &name, const std::vector<Bytes> &fields, int32_t schema = 150,
                 int32_t attr = 0x11)
{
    Bytes b;
    put32(b, 119);
    put_name(b, name);
    put32(b, static_cast<uint32_t>(schema));
    put32(b, 0xEEEEEEEE);
    put32(b, 0); // kind: an ordinary class
    put32(b, static_cast<uint32_t>(attr));
    put16(b, static_cast<uint16_t>(fields.size()));
    for (const Bytes &f : fields)
        b.insert(b.end(), f.begin(), f.end());
    return b;
}
// A collection class: kind 1 VARRAY, 2 nested table, 3 index table (key given).
inline Bytes coll(const std::string &name, uint16_t ckind, int32_t word, const Bytes &elem,
                  const Bytes &key = {})
{
    Bytes b;
    put32(b, 119);
    put_name(b, name);
    put32(b, 150);
    put32(b, 0xEEEEEEEE);
    put32(b, 4);
    put32(b, 0x22);
    put32(b, 0x0A0B0C0D); // header words
    put32(b, 0x01020304);
    put16(b, 0x0506);
    put16(b, ckind);
    put32(b, static_cast<uint32_t>(word));
    if (ckind == 3)
        b.insert(b.end(), key.begin(), key.end());
    return cat({b, elem});
}

// An object BLOB's value: the tag, the type's description, the value.
inline Bytes tagged(const dtype_info *t, const Bytes &value)
{
    Bytes b;
    put32(b, WPI_OBJ_MAGIC);
    Bytes d(wpi_calc_type_desc_len(t));
    wpi_get_type_desc(t, d.data());
    put32(b, static_cast<uint32_t>(d.size()));
    return cat({b, d, value});
}

inline Bytes INT()
{
    return plain(7, 4, 0);
}
inline Bytes VARCHAR(int32_t n)
{
    return plain(2, n, 0);
}

// A tree read from the server form, freed on scope exit.
struct Type {
    dtype_info t{};
    int32_t rc = 0;
    explicit Type(const Bytes &b)
    {
        uint32_t off = 0;
        rc = wpi_type_unpack(b.data(), static_cast<uint32_t>(b.size()), &off, &t);
    }
    ~Type() { wpi_free_type_desc(&t); }
    Type(const Type &) = delete;
    Type &operator=(const Type &) = delete;
    const dtype_info *operator->() const { return &t; }
    const dtype_info *get() const { return &t; }
};

// A handle over a type, without connection or descriptor; released on scope
// exit with whatever values it holds.
struct Obj {
    wpi_obj o{};
    Obj(const dtype_info *type, int16_t kind)
    {
        wpi_init_obj(nullptr, 0, type, &o, kind);
        wpi_gen_obj_val_fld(&o);
    }
    ~Obj() { wpi_deinit_obj(&o); }
    Obj(const Obj &) = delete;
    Obj &operator=(const Obj &) = delete;
    wpi_obj *get() { return &o; }
    // An application value in slot i (growing the array for ARRAY and
    // collection handles).
    void set(uint32_t i, int16_t ctype, void *data, int64_t len)
    {
        if (i >= o.count)
            wpi_inc_obj_val_fld(&o.count, &o.vals, i + 1 - o.count);
        if (o.val_kind == 1 && o.vals[i] != nullptr)
            di_free(&wpi_mem_mgmt, o.vals[i]);
        auto *rec = static_cast<obj_val_rec *>(malloc_rec());
        rec->ctype = ctype;
        rec->data = data;
        rec->len = len;
        o.vals[i] = rec;
        o.val_kind = 1;
    }
    static void *malloc_rec() { return malloc_rec_sized(sizeof(obj_val_rec)); }
    // Memory the handle's release frees.
    static void *malloc_rec_sized(size_t n)
    {
        void *p = di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(n), __FILE__, __LINE__);
        memset(p, 0, n);
        return p;
    }
};

// The cell a server value was read into.
inline Bytes cell_bytes(const void *slot)
{
    const auto *c = static_cast<const obj_val_cell *>(slot);
    return Bytes(c->data, c->data + c->len);
}

} // namespace otest
