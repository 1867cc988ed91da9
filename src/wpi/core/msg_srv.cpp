// Server-side writers of the records the client's reply readers read: the
// two sides must agree field by field, so the layouts here are the readers'.
#include "wv/msg_srv.h"

#include <stdio.h>
#include <string.h>

#include "base/codec.h"
#include "wpi/core/msgbuf.h"

namespace
{

// This is the most text, in bytes, that msg_set_errmsg_with_raft_info will prefix; longer text is
// written unchanged.
constexpr size_t kRaftTextMax = 1799;

// Writes a 4-byte little-endian length, then the bytes with no terminator, and returns the
// position behind them. The caller must have room for 4 + n bytes.
uint8_t *put_str32(uint8_t *p, const char *s, size_t n)
{
    wv::store_le32(p, static_cast<uint32_t>(n));
    memcpy(p + 4, s, n);
    return p + 4 + n;
}

// Null counts as empty, so callers can pass missing strings.
size_t len_of(const char *s)
{
    return s == nullptr ? 0 : strlen(s);
}

// Statement kind codes of server statement types 0 to 122 (120 and 121
// have none).
constexpr int16_t kStmtKind[123] = {
    129, 133, 157, 158, 147, 148, 135, 160, 159, 128, 149, 143, 137, 136, 138, 187, 150, 151,
    139, 140, 141, 143, 131, 152, 144, 145, 162, 187, 142, 146, 188, 197, 198, 199, 201, 200,
    154, 155, 190, 187, 139, 192, 187, 194, 195, 196, 187, 204, 205, 206, 207, 208, 129, 133,
    139, 146, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 222, 223, 224,
    225, 163, 187, 226, 227, 233, 234, 235, 236, 237, 238, 239, 153, 164, 165, 240, 241, 242,
    162, 244, 245, 246, 247, 248, 249, 250, 166, 143, 233, 131, 260, 253, 254, 252, 251, 255,
    256, 257, 258, 259, 262, 263, 264, 265, 266, 267, 268, 270, 187, 187, 271,
};

} // namespace

// Behind the 64-byte header come four length-prefixed strings in argument order. The return is the
// whole message length, header included: with all four null that is 64 + 4 * 4 = 80. The second
// argument is not read.
int32_t msg_set_errmsg(uint8_t *msg, int32_t /*ignored*/, const char *s1, const char *s2,
                       const char *s3, const char *text)
{
    uint8_t *p = msg + MSG_HDR_LEN;
    p = put_str32(p, s1 == nullptr ? "" : s1, len_of(s1));
    p = put_str32(p, s2 == nullptr ? "" : s2, len_of(s2));
    p = put_str32(p, s3 == nullptr ? "" : s3, len_of(s3));
    p = put_str32(p, text == nullptr ? "" : text, len_of(text));
    return static_cast<int32_t>(p - msg);
}

int32_t msg_set_errmsg_with_raft_info(uint8_t *msg, int32_t ignored, const char *s1, const char *s2,
                                      const char *s3, const char *text, int32_t raft, int32_t inst)
{
    size_t n = len_of(text);
    // Empty text, or text above 1799 bytes, gets no raft prefix.
    if (n == 0 || n > kRaftTextMax)
        return msg_set_errmsg(msg, ignored, s1, s2, s3, text);
    char prefix[48];
    // Both numbers are shown as 16-bit unsigned values, so -1 reads 65535. The longest prefix,
    // "[raft:65535, inst:65535]", is 24 characters and fits in 48.
    int pl = snprintf(prefix, sizeof prefix, "[raft:%d, inst:%d]",
                      static_cast<int>(static_cast<uint16_t>(raft)),
                      static_cast<int>(static_cast<uint16_t>(inst)));
    // Writing empty text leaves its 4-byte length field as the last 4 bytes of the message. Those
    // bytes are then overwritten with the joined length, and the prefix and text follow them.
    int32_t at = msg_set_errmsg(msg, ignored, s1, s2, s3, "");
    uint8_t *p = msg + at - 4;
    // Raft 3, inst 1 and text "x" give the 16-character prefix "[raft:3, inst:1]" and a length of
    // 17.
    wv::store_le32(p, static_cast<uint32_t>(pl + n));
    memcpy(p + 4, prefix, static_cast<size_t>(pl));
    memcpy(p + 4 + pl, text, n);
    return at + pl + static_cast<int32_t>(n);
}

// The id pair is always 6 bytes: the table id in 4 and the column id in 2. The size is both
// returned and stored in length.
int32_t msg_set_db_tab_col_id(uint8_t *place, int32_t table_id, int16_t column_id, uint32_t *length)
{
    wv::store_le32(place, static_cast<uint32_t>(table_id));
    wv::store_le16(place + 4, static_cast<uint16_t>(column_id));
    *length = 6;
    return 6;
}

// A record has four parts. First comes a 32-byte fixed part: type, length, scale, val_a, flags at
// offset 16, val_b, val_c, then the 16-bit lengths of name1 to name4. Next come the four names
// without terminators, then an optional text with a 16-bit length, then an optional object part.
// The total size is stored in length as 16 bits.
void msg_set_desinfo(uint8_t *rec, const char *name2, uint32_t val_a, uint16_t flags,
                     const char *name1, const char *text, const ntype *tw,
                     const ntype_class_head *class_desc, const void * /*unused1*/,
                     const void * /*unused2*/, const char *name3, const char *name4, uint32_t val_b,
                     uint16_t val_c, uint16_t *length, uint32_t obj_id, const char *obj_name)
{
    uint32_t type = tw->type;
    // A type 119 whose class has kind 2 is reported as 120, and types 24 and 25 are reported as 9;
    // tw itself is not changed.
    if (type == 119 && class_desc != nullptr && class_desc->kind == 2)
        type = 120;
    else if (type == 24 || type == 25)
        type = 9;
    // Types 12 and 19 report the largest signed 32-bit length, whatever tw->len holds.
    uint32_t len = tw->type == 12 || tw->type == 19 ? 2147483647u : tw->len;
    uint32_t scale = tw->prec;
    // For types 0 to 2 with precision 7 or 8, the upper 16 bits of scale carry clen: precision 7
    // with clen 3 gives 0x00030007.
    if (tw->type <= 2 && (tw->prec == 7 || tw->prec == 8))
        scale = tw->prec | (static_cast<uint32_t>(tw->clen) << 16);
    size_t l1 = len_of(name1), l2 = len_of(name2);
    size_t l3 = name3 != nullptr ? strlen(name3) : 0;
    // name4 is written only alongside name3; with name3 null, both lengths are 0.
    size_t l4 = name3 != nullptr ? len_of(name4) : 0;
    wv::store_le32(rec, type);
    wv::store_le32(rec + 4, len);
    wv::store_le32(rec + 8, scale);
    wv::store_le32(rec + 12, val_a);
    wv::store_le16(rec + 16, flags);
    wv::store_le32(rec + 18, val_b);
    wv::store_le16(rec + 22, val_c);
    wv::store_le16(rec + 24, static_cast<uint16_t>(l1));
    wv::store_le16(rec + 26, static_cast<uint16_t>(l2));
    wv::store_le16(rec + 28, static_cast<uint16_t>(l3));
    wv::store_le16(rec + 30, static_cast<uint16_t>(l4));
    uint8_t *p = rec + 32;
    if (l1 != 0)
        memcpy(p, name1, l1);
    p += l1;
    if (l2 != 0)
        memcpy(p, name2, l2);
    p += l2;
    if (l3 != 0)
        memcpy(p, name3, l3);
    p += l3;
    if (l4 != 0)
        memcpy(p, name4, l4);
    p += l4;
    // Null text writes no field at all, while empty text writes a 2-byte zero length, so the two
    // give different records.
    if (text != nullptr) {
        size_t lt = strlen(text);
        wv::store_le16(p, static_cast<uint16_t>(lt));
        memcpy(p + 2, text, lt);
        p += 2 + lt;
    }
    // The object part follows the 0x200 flag, not obj_name. It holds a 4-byte id, a 16-bit name
    // length, then the name.
    if ((flags & 0x200) != 0) {
        size_t lo = len_of(obj_name);
        wv::store_le32(p, obj_id);
        wv::store_le16(p + 4, static_cast<uint16_t>(lo));
        if (lo != 0)
            memcpy(p + 6, obj_name, lo);
        p += 6 + lo;
    }
    *length = static_cast<uint16_t>(p - rec);
}

// Adjusts the type in place for the client's modes. Returns the type name to report when the
// adjustment renames the type, else null; some changes, such as setting the 129 precision marker,
// still return null.
const char *msg_chg_ntype_if_necessary(ntype *t, int32_t dec_mode, int32_t ts_mode,
                                       int32_t rowid_mode)
{
    switch (t->type) {
    case 9:
        // With dec_mode 1, a type 9 with no length and no precision gets the 129 marker. With
        // dec_mode 0, a marked one is cleared back and named NUMBER.
        if (dec_mode == 1 && t->len == 0 && t->prec == 0) {
            t->prec = 129;
        } else if (dec_mode == 0 && t->prec == 129) {
            t->len = 0;
            t->prec = 0;
            return "NUMBER";
        }
        return nullptr;
    case 16:
    case 26:
        // Bit 0x2000 of the precision is cleared when ts_mode is 0 and left as it is otherwise.
        if ((t->prec & 0x2000) != 0 && ts_mode == 0)
            t->prec = static_cast<uint16_t>(t->prec & ~0x2000);
        return nullptr;
    case 28:
        // Type 28 becomes an 8-byte type 8 named BIGINT only when rowid_mode is 1.
        if (rowid_mode != 1)
            return nullptr;
        t->type = 8;
        t->len = 8;
        t->prec = 0;
        return "BIGINT";
    case 12:
        // Only a precision of exactly 0x2000 or 0x4000 turns type 12 into type 19 named TEXT; the
        // two bits combined do not.
        if (t->prec != 0x2000 && t->prec != 0x4000)
            return nullptr;
        t->type = 19;
        t->len = 0;
        t->prec = 0;
        return "TEXT";
    case 29:
        // Type 29 becomes type 2 with length 32767 in every mode.
        t->type = 2;
        t->len = 32767;
        t->prec = 0;
        return "VARCAHR"; // the spelling older clients compare against
    default:
        return nullptr;
    }
}

int16_t msg_cmd_from_stmt_type(int32_t stmt_type)
{
    // Cutting to 16 bits maps -1 to 0xFFFF and thus to 127. Other negative values land far past
    // the table and give 187. Values from 65536 up wrap around: 65537 reads entry 1, which is 133.
    uint16_t t = static_cast<uint16_t>(stmt_type);
    if (t == 0xFFFF)
        return 127;
    if (t < sizeof kStmtKind / sizeof kStmtKind[0])
        return kStmtKind[t];
    return 187;
}

namespace
{

// The type a record describes and its name: the object type's when one is
// described, else the plain one, each passed through the adjustments.
const char *described_type(const ntype &plain, const char *plain_name, const msg_obj_type *obj,
                           int32_t dec_mode, int32_t ts_mode, int32_t rowid_mode, ntype *out)
{
    *out = obj != nullptr ? obj->type : plain;
    // out is a copy, so the adjustment never changes the parameter or column passed in. A renaming
    // adjustment wins over both given names.
    const char *adjusted = msg_chg_ntype_if_necessary(out, dec_mode, ts_mode, rowid_mode);
    if (adjusted != nullptr)
        return adjusted;
    return obj != nullptr ? obj->type_name : plain_name;
}

const ntype_class_head *class_of(const ntype &t)
{
    // desc is read as a class head only for type 119; other types give null.
    return t.type == 119 ? static_cast<const ntype_class_head *>(t.desc) : nullptr;
}

} // namespace

int32_t msg_fill_para_desc(uint8_t *msg, int32_t pos, const msg_para_desc *param, int32_t dec_mode,
                           int32_t ts_mode, int32_t rowid_mode, int32_t obj_mode)
{
    // With obj_mode 0 the object is ignored, so neither the 0x200 flag nor the object part
    // appears.
    const msg_obj_type *obj = obj_mode != 0 ? param->obj : nullptr;
    uint16_t flags = 0;
    if (param->flag1 != 0)
        flags |= 0x100;
    if (param->flag2 != 0)
        flags |= 0x8;
    if (param->flag3 != 0)
        flags |= 0x10;
    if (obj != nullptr)
        flags |= 0x200;
    ntype t;
    const char *name2 =
        described_type(param->type, param->type_name, obj, dec_mode, ts_mode, rowid_mode, &t);
    uint16_t len = 0;
    // The parameter name goes into name1 and the type name into name2; no text, name3 or name4 is
    // written. The object id 0xFFFFFFFF passed when there is no object is never written, since
    // 0x200 is then unset. The return is the position behind the record.
    msg_set_desinfo(
        msg + pos, name2, param->val_a, flags, param->name == nullptr ? "" : param->name, nullptr,
        &t, class_of(t), nullptr, nullptr, nullptr, nullptr, 0, param->val_c, &len,
        obj != nullptr ? obj->obj_id : 0xFFFFFFFFu, obj != nullptr ? obj->obj_name : nullptr);
    return pos + len;
}

void msg_fill_col_desc_by_pln(uint8_t *msg, int32_t *pos, const msg_col_desc *col,
                              int32_t with_text, int32_t dec_mode, int32_t ts_mode,
                              int32_t rowid_mode, int32_t obj_mode)
{
    const msg_obj_type *obj = obj_mode != 0 ? col->obj : nullptr;
    uint16_t flags = 0;
    if (col->flag1 == 1)
        flags |= 0x1;
    if (col->has_ids != 0)
        flags |= 0x2;
    // 0x4 is set when flag2 is zero, the inverse of how the other flags are set.
    if (col->flag2 == 0)
        flags |= 0x4;
    ntype t;
    const char *name2 =
        described_type(col->type, col->type_name, obj, dec_mode, ts_mode, rowid_mode, &t);
    const char *label = nullptr;
    // When text is asked for, a missing label is written as an empty field rather than left out.
    if (with_text != 0)
        label = col->names[1] != nullptr ? col->names[1] : "";
    uint8_t *rec = msg + *pos;
    uint16_t len = 0;
    // The object part is written here, after the ids, not by the record
    // writer, which would put it before them.
    msg_set_desinfo(rec, name2, col->val_a, flags, col->names[0] == nullptr ? "" : col->names[0],
                    label, &t, class_of(t), nullptr, nullptr, col->names[2], col->names[3], 0, 1,
                    &len, 0, nullptr);
    // The ids sit right behind the record, taking 6 bytes when has_ids is set.
    uint8_t *p = rec + len;
    if (col->has_ids != 0) {
        uint32_t l = 0;
        p += msg_set_db_tab_col_id(p, col->table_id, col->column_id, &l);
    }
    if (obj != nullptr) {
        // The record was written without 0x200, so the flag is set afterwards at offset 16 to
        // announce the object part appended behind the ids.
        wv::store_le16(rec + 16, static_cast<uint16_t>(flags | 0x200));
        size_t lo = len_of(obj->obj_name);
        wv::store_le32(p, obj->obj_id);
        wv::store_le16(p + 4, static_cast<uint16_t>(lo));
        if (lo != 0)
            memcpy(p + 6, obj->obj_name, lo);
        p += 6 + lo;
    }
    *pos += static_cast<int32_t>(p - rec);
}
