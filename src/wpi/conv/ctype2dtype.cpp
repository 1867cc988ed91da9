// The C-to-server table and its dispatcher.
#include "wpi/conv/ctype2dtype.h"

#include <string.h>

#include "base/c_barrier.h"
#include "wpi/conv/ctype2dtype_chr.h"
#include "wpi/conv/ctype2dtype_dt.h"
#include "wpi/conv/ctype2dtype_dtxt.h"
#include "wpi/conv/ctype2dtype_ivl.h"
#include "wpi/conv/ctype2dtype_num.h"
#include "wpi/conv/ctype2dtype_txt.h"
#include "wv/wv_codepage.h"

using namespace wpi_c2d;

namespace
{

// Turns a runtime slot into the instantiation for a fixed C type C. BOOLEAN is only served from
// integer types and BIT; any other slot yields null.
template <int C> constexpr c2d_cell num_cell(int s)
{
    switch (s) {
    case S_BIT:
        return &c2d_num<C, S_BIT>;
    case S_TINYINT:
        return &c2d_num<C, S_TINYINT>;
    case S_SMALLINT:
        return &c2d_num<C, S_SMALLINT>;
    case S_INT:
        return &c2d_num<C, S_INT>;
    case S_BIGINT:
        return &c2d_num<C, S_BIGINT>;
    case S_DEC:
        return &c2d_num<C, S_DEC>;
    case S_REAL:
        return &c2d_num<C, S_REAL>;
    case S_DOUBLE:
        return &c2d_num<C, S_DOUBLE>;
    case S_BOOLEAN:
        if constexpr (c_is_int(C) || C == WSQL_C_BIT)
            return &c2d_num<C, S_BOOLEAN>;
        else
            return nullptr;
    default:
        return nullptr;
    }
}

// The number cell of a pair, null when the pair has none.
constexpr c2d_cell number_cell(int c, int s)
{
    // Maps a runtime C type onto the num_cell instantiation for it. Any code not listed, including
    // the -1 that default_ctype gives, falls through to null.
    switch (c) {
    case WSQL_C_SSHORT:
        return num_cell<WSQL_C_SSHORT>(s);
    case WSQL_C_USHORT:
        return num_cell<WSQL_C_USHORT>(s);
    case WSQL_C_SLONG:
        return num_cell<WSQL_C_SLONG>(s);
    case WSQL_C_ULONG:
        return num_cell<WSQL_C_ULONG>(s);
    case WSQL_C_FLOAT:
        return num_cell<WSQL_C_FLOAT>(s);
    case WSQL_C_DOUBLE:
        return num_cell<WSQL_C_DOUBLE>(s);
    case WSQL_C_BIT:
        return num_cell<WSQL_C_BIT>(s);
    case WSQL_C_STINYINT:
        return num_cell<WSQL_C_STINYINT>(s);
    case WSQL_C_UTINYINT:
        return num_cell<WSQL_C_UTINYINT>(s);
    case WSQL_C_SBIGINT:
        return num_cell<WSQL_C_SBIGINT>(s);
    case WSQL_C_UBIGINT:
        return num_cell<WSQL_C_UBIGINT>(s);
    case WSQL_C_BINARY:
        return num_cell<WSQL_C_BINARY>(s);
    case WSQL_C_NUMERIC:
        return num_cell<WSQL_C_NUMERIC>(s);
    case WSQL_C_INTERVAL_YEAR:
        return num_cell<WSQL_C_INTERVAL_YEAR>(s);
    case WSQL_C_INTERVAL_MONTH:
        return num_cell<WSQL_C_INTERVAL_MONTH>(s);
    case WSQL_C_INTERVAL_DAY:
        return num_cell<WSQL_C_INTERVAL_DAY>(s);
    case WSQL_C_INTERVAL_HOUR:
        return num_cell<WSQL_C_INTERVAL_HOUR>(s);
    case WSQL_C_INTERVAL_MINUTE:
        return num_cell<WSQL_C_INTERVAL_MINUTE>(s);
    case WSQL_C_INTERVAL_SECOND:
        return num_cell<WSQL_C_INTERVAL_SECOND>(s);
    default:
        return nullptr;
    }
}

// The natural C type of a slot for WSQL_C_DEFAULT among the number cells.
constexpr int default_ctype(int s)
{
    // INT and BOOLEAN both map to SLONG. DEC and every slot not listed give -1, so number_cell
    // then finds no cell for them. For example, SMALLINT with the default type resolves to
    // c2d_num<WSQL_C_SSHORT, S_SMALLINT>.
    switch (s) {
    case S_BIT:
        return WSQL_C_BIT;
    case S_TINYINT:
        return WSQL_C_STINYINT;
    case S_SMALLINT:
        return WSQL_C_SSHORT;
    case S_INT:
    case S_BOOLEAN:
        return WSQL_C_SLONG;
    case S_BIGINT:
        return WSQL_C_SBIGINT;
    case S_REAL:
        return WSQL_C_FLOAT;
    case S_DOUBLE:
        return WSQL_C_DOUBLE;
    default:
        return -1;
    }
}

// Turns the runtime c into a template argument by compile-time recursion. It tries each code from
// the starting C up to WSQL_C_INTERVAL_MINUTE_TO_SECOND, one step at a time, and returns null once
// past the last one.
template <int C> constexpr c2d_cell chr_cell(int c, int s)
{
    if (c == C) {
        switch (s) {
        case S_CHAR:
            return &c2d_chr<C, S_CHAR>;
        case S_CHAR1:
            return &c2d_chr<C, S_CHAR1>;
        case S_VARCHAR:
            return &c2d_chr<C, S_VARCHAR>;
        case S_TEXT:
            return &c2d_chr<C, S_TEXT>;
        default:
            return nullptr;
        }
    }
    if constexpr (C < WSQL_C_INTERVAL_MINUTE_TO_SECOND)
        return chr_cell<C + 1>(c, s);
    else
        return nullptr;
}

// Text into the number, byte and ROWID slots.
constexpr c2d_cell text_cell(int s)
{
    // cell_for sends here the NCHAR text and also the default type into DEC and the character
    // slots. Slots not listed, such as the date/time slots, give null.
    switch (s) {
    case S_BIT:
        return &c2d_txt_num<S_BIT>;
    case S_TINYINT:
        return &c2d_txt_num<S_TINYINT>;
    case S_SMALLINT:
        return &c2d_txt_num<S_SMALLINT>;
    case S_INT:
        return &c2d_txt_num<S_INT>;
    case S_BIGINT:
        return &c2d_txt_num<S_BIGINT>;
    case S_DEC:
        return &c2d_txt_num<S_DEC>;
    case S_REAL:
        return &c2d_txt_num<S_REAL>;
    case S_DOUBLE:
        return &c2d_txt_num<S_DOUBLE>;
    case S_BLOB:
        return &c2d_txt_blob;
    case S_BINARY:
        return &c2d_txt_bin<S_BINARY>;
    case S_VARBINARY:
        return &c2d_txt_bin<S_VARBINARY>;
    case S_ROWID:
        return &c2d_txt_rowid;
    case S_CHAR:
        return &c2d_txt_chr<S_CHAR>;
    case S_CHAR1:
        return &c2d_txt_chr<S_CHAR1>;
    case S_VARCHAR:
        return &c2d_txt_chr<S_VARCHAR>;
    case S_TEXT:
        return &c2d_txt_chr<S_TEXT>;
    default:
        return nullptr;
    }
}

// Bytes and row ids into the binary and ROWID slots.
constexpr c2d_cell byte_cell(int c, int s)
{
    // BINARY or the default type copies bytes into BLOB, BINARY and VARBINARY. ROWID takes BINARY
    // or a 32- or 64-bit integer; the default type into ROWID, and every other slot, give null.
    if (c == WSQL_C_BINARY || c == WSQL_C_DEFAULT) {
        switch (s) {
        case S_BLOB:
            return &c2d_bin_bin<S_BLOB>;
        case S_BINARY:
            return &c2d_bin_bin<S_BINARY>;
        case S_VARBINARY:
            return &c2d_bin_bin<S_VARBINARY>;
        default:
            break;
        }
    }
    if (s != S_ROWID)
        return nullptr;
    switch (c) {
    case WSQL_C_BINARY:
        return &c2d_rowid<WSQL_C_BINARY>;
    case WSQL_C_SLONG:
        return &c2d_rowid<WSQL_C_SLONG>;
    case WSQL_C_ULONG:
        return &c2d_rowid<WSQL_C_ULONG>;
    case WSQL_C_SBIGINT:
        return &c2d_rowid<WSQL_C_SBIGINT>;
    case WSQL_C_UBIGINT:
        return &c2d_rowid<WSQL_C_UBIGINT>;
    default:
        return nullptr;
    }
}

template <int C> constexpr c2d_cell dt_slot_cell(int s)
{
    switch (s) {
    case S_DATE:
        return &c2d_dt<C, S_DATE>;
    case S_TIME:
        return &c2d_dt<C, S_TIME>;
    case S_TIMESTAMP:
        return &c2d_dt<C, S_TIMESTAMP>;
    case S_TIME_TZ:
        return &c2d_dt<C, S_TIME_TZ>;
    case S_TIMESTAMP_TZ:
        return &c2d_dt<C, S_TIMESTAMP_TZ>;
    default:
        return nullptr;
    }
}

// Date/time structures (and bytes holding one) into the date/time slots.
constexpr c2d_cell dt_cell(int c, int s)
{
    // BINARY is only read as a date, time or timestamp. The default type picks the structure that
    // matches the slot, so TIME resolves to c2d_dt<WSQL_C_TIME, S_TIME>. The default type into the
    // two zone slots gets null here, since cell_for sends those to text.
    switch (c) {
    case WSQL_C_DATE:
        return dt_slot_cell<WSQL_C_DATE>(s);
    case WSQL_C_TIME:
        return dt_slot_cell<WSQL_C_TIME>(s);
    case WSQL_C_TIMESTAMP:
        return dt_slot_cell<WSQL_C_TIMESTAMP>(s);
    case WSQL_C_BINARY:
        return s == S_DATE || s == S_TIME || s == S_TIMESTAMP ? dt_slot_cell<WSQL_C_BINARY>(s)
                                                              : nullptr;
    case WSQL_C_DEFAULT:
        return s == S_DATE        ? dt_slot_cell<WSQL_C_DATE>(s)
               : s == S_TIME      ? dt_slot_cell<WSQL_C_TIME>(s)
               : s == S_TIMESTAMP ? dt_slot_cell<WSQL_C_TIMESTAMP>(s)
                                  : nullptr;
    default:
        return nullptr;
    }
}

// Integers and interval structures into the interval slots.
template <int C> constexpr c2d_cell ivl_cell_c(int c, int s)
{
    // This walks the codes from the starting C the same way chr_cell does. A matching code that is
    // neither an integer nor an interval type gets null.
    if (c == C) {
        if constexpr (c_is_int(C) ||
                      (C >= WSQL_C_INTERVAL_YEAR && C <= WSQL_C_INTERVAL_MINUTE_TO_SECOND)) {
            if (s == S_IVYM)
                return &c2d_ivl<C, S_IVYM>;
            if (s == S_IVDT)
                return &c2d_ivl<C, S_IVDT>;
        }
        return nullptr;
    }
    if constexpr (C < WSQL_C_INTERVAL_MINUTE_TO_SECOND)
        return ivl_cell_c<C + 1>(c, s);
    else
        return nullptr;
}

constexpr c2d_cell ivl_cell(int c, int s)
{
    // The default type is only served into the year-month slot, read as a YEAR_TO_MONTH structure;
    // into the day-time slot it gets null.
    if (s != S_IVYM && s != S_IVDT)
        return nullptr;
    if (c == WSQL_C_DEFAULT)
        return s == S_IVYM ? &c2d_ivl<WSQL_C_INTERVAL_YEAR_TO_MONTH, S_IVYM> : nullptr;
    return ivl_cell_c<WSQL_C_SSHORT>(c, s);
}

// Which family serves a listed pair. Decided by the codes alone: a
// function pointer may not be compared in a constant expression under every
// compiler mode.
constexpr bool is_ivl_ctype(int c)
{
    return c >= WSQL_C_INTERVAL_YEAR && c <= WSQL_C_INTERVAL_MINUTE_TO_SECOND;
}

constexpr bool is_number_slot(int s)
{
    return s == S_BIT || (s >= S_TINYINT && s <= S_DOUBLE) || s == S_BOOLEAN;
}

constexpr bool is_number_ctype(int c)
{
    // Interval codes count only up to WSQL_C_INTERVAL_SECOND, so later codes such as
    // WSQL_C_INTERVAL_MINUTE_TO_SECOND never reach number_cell.
    return c_is_int(c) || c == WSQL_C_FLOAT || c == WSQL_C_DOUBLE || c == WSQL_C_BIT ||
           c == WSQL_C_BINARY || c == WSQL_C_NUMERIC ||
           (c >= WSQL_C_INTERVAL_YEAR && c <= WSQL_C_INTERVAL_SECOND);
}

constexpr bool is_dt_slot(int s)
{
    return s == S_DATE || s == S_TIME || s == S_TIMESTAMP || s == S_TIME_TZ || s == S_TIMESTAMP_TZ;
}

// Text into the date/time, time-zone and interval slots.
constexpr c2d_cell dt_text_cell(int s)
{
    switch (s) {
    case S_DATE:
        return &c2d_txt_dt<S_DATE>;
    case S_TIME:
        return &c2d_txt_dt<S_TIME>;
    case S_TIMESTAMP:
        return &c2d_txt_dt<S_TIMESTAMP>;
    case S_TIME_TZ:
        return &c2d_txt_tz<S_TIME_TZ>;
    case S_TIMESTAMP_TZ:
        return &c2d_txt_tz<S_TIMESTAMP_TZ>;
    case S_IVYM:
        return &c2d_txt_ivl<S_IVYM>;
    case S_IVDT:
        return &c2d_txt_ivl<S_IVDT>;
    default:
        return nullptr;
    }
}

// Objects: handles into their own kinds and into object BLOBs, tagged bytes
// into CLASS and ARRAY columns.
constexpr c2d_cell obj_cell(int c, int s)
{
    // BINARY goes to the class converter whatever the slot. Every other object C type goes to the
    // BLOB converter for the BLOB slot and to the object converter for all other slots.
    if (c == WSQL_C_BINARY)
        return &wpi_cbin2dcls;
    return s == S_BLOB ? &wpi_cobj2dblob : &wpi_cobj2dobj;
}

// The tests run in a fixed order, and each one assumes the earlier ones failed. A pair that
// reaches the interval test is already known not to be an object pair, and NCHAR into a date slot
// is caught by the date/time branch before the text branch, whose text_cell would give null there.
constexpr c2d_cell cell_for(int c, int s)
{
    if ((c >= WSQL_C_CLASS && c <= WSQL_C_SARRAY) || (c == WSQL_C_BINARY && s >= 24 && s <= 27))
        return obj_cell(c, s);
    if (s == S_IVYM || s == S_IVDT) {
        if (c_is_int(c) || is_ivl_ctype(c) || (c == WSQL_C_DEFAULT && s == S_IVYM))
            return ivl_cell(c, s);
        return c == WSQL_C_NCHAR ? dt_text_cell(s) : &wpi_c2d_unserved;
    }
    if (is_dt_slot(s)) {
        bool structure = c == WSQL_C_DATE || c == WSQL_C_TIME || c == WSQL_C_TIMESTAMP ||
                         ((c == WSQL_C_BINARY || c == WSQL_C_DEFAULT) && s <= S_TIMESTAMP);
        if (structure)
            return dt_cell(c, s);
        // A default C type into the zone types is the text the application holds.
        if (c == WSQL_C_NCHAR || (c == WSQL_C_DEFAULT && (s == S_TIME_TZ || s == S_TIMESTAMP_TZ)))
            return dt_text_cell(s);
        return &wpi_c2d_unserved;
    }
    // The default type into DEC or a character slot is read as text, the same as NCHAR.
    if (c == WSQL_C_NCHAR || (c == WSQL_C_DEFAULT && (s == S_DEC || is_char_slot(s))))
        return text_cell(s);
    // ROWID lets every C type through to byte_cell, which returns null for the types it does not
    // list, rather than the unserved cell.
    if (s == S_BLOB || s == S_BINARY || s == S_VARBINARY || s == S_ROWID)
        return (c == WSQL_C_BINARY || c == WSQL_C_DEFAULT || s == S_ROWID) ? byte_cell(c, s)
                                                                           : &wpi_c2d_unserved;
    if (c >= WSQL_C_SSHORT && c <= WSQL_C_INTERVAL_MINUTE_TO_SECOND && is_char_slot(s))
        return chr_cell<WSQL_C_SSHORT>(c, s);
    // The default type first takes the slot's natural C type, so it follows the same number_cell
    // path as an explicit one.
    if (is_number_slot(s)) {
        if (c == WSQL_C_DEFAULT)
            return number_cell(default_ctype(s), s);
        if (is_number_ctype(c))
            return number_cell(c, s);
    }
    return &wpi_c2d_unserved;
}

} // namespace

// Built once at compile time. The table holds one row per C type and one column per slot, and pair
// (c, s) sits at c * WPI_MAP_SLOTS + s. Pairs whose bit is clear in kC2dSlots stay nullptr, and
// ctype2dtype_body reports those as no conversion.
constexpr std::array<c2d_cell, WPI_MAP_SIZE> c2d_map = [] {
    std::array<c2d_cell, WPI_MAP_SIZE> t{};
    for (int c = 0; c < WPI_MAP_CTYPES; ++c)
        for (int s = 0; s < WPI_MAP_SLOTS; ++s)
            if ((wpi_map::kC2dSlots[c] & wpi_map::bit(s)) != 0)
                t[c * WPI_MAP_SLOTS + s] = cell_for(c, s);
    return t;
}();

namespace
{

bool is_bfile_column(const dtype_info *t)
{
    // A BFILE column is recognised only when the type code, the length and the low 16 bits of
    // scale all match together.
    return t->type == 2 && t->length == 512 && (t->scale & 0xFFFF) == 6;
}

// These C types carry a length the caller gives, and that length may be WPI_NTS.
bool var_len_ctype(int32_t c)
{
    return c == WSQL_C_NCHAR || c == WSQL_C_BINARY || c == WSQL_C_DEFAULT;
}

// The byte length of NUL-terminated text: a 16-bit NUL ends UTF-16 text.
int64_t nts_len(const void *src, const zone_info *zone)
{
    // UTF-16 text is scanned two bytes at a time until both bytes are zero. The bytes "A\0B\0\0\0"
    // give 4; the terminator is never counted.
    if (zone != nullptr && zone->local_code == PG_UTF16) {
        const uint8_t *p = static_cast<const uint8_t *>(src);
        int64_t n = 0;
        while (p[n] != 0 || p[n + 1] != 0)
            n += 2;
        return n;
    }
    return static_cast<int64_t>(strlen(static_cast<const char *>(src)));
}

} // namespace

// All three outputs are cleared first, so every early error return leaves them at zero.
static int32_t ctype2dtype_body(const void *src, int64_t src_len, int16_t ctype, void *dst,
                                int64_t dst_cap, const dtype_info *type, zone_info *zone,
                                int64_t *written, int64_t *used_chars, int64_t *used_bytes)
{
    *written = 0;
    *used_chars = 0;
    *used_bytes = 0;
    // A null source is accepted only with a zero or negative length other than WPI_NTS, and only
    // for a type that is not fixed-length.
    if (src == nullptr && (src_len > 0 || src_len == WPI_NTS || wpi_ctype_is_fix_len(ctype)))
        return WPI_ERR_BUFFER_LEN;
    if (!((ctype >= 0 && ctype <= 34) || ctype == WSQL_C_BFILE))
        return WPI_ERR_NO_CONVERSION;
    // BFILE columns bypass the table: only NCHAR text, a BFILE handle or the default type reaches
    // them.
    if (is_bfile_column(type)) {
        if (ctype == WSQL_C_NCHAR) {
            if (src_len == WPI_NTS)
                src_len = nts_len(src, zone);
            else if (src_len < 0)
                return WPI_ERR_BUFFER_LEN;
            return c2d_txt_bfile(src, src_len, dst, dst_cap, type, zone, written, used_chars,
                                 used_bytes);
        }
        if (ctype == WSQL_C_BFILE || ctype == WSQL_C_DEFAULT)
            return c2d_bfile_hndl(src, src_len, dst, dst_cap, type, zone, written, used_chars,
                                  used_bytes);
        return WPI_ERR_NO_CONVERSION;
    }
    if (ctype == WSQL_C_BFILE)
        return WPI_ERR_NO_CONVERSION;
    // WPI_NTS is resolved into a byte count here, and any other negative length is refused. This
    // means the cells only ever see a real length.
    if (var_len_ctype(ctype)) {
        if (src_len == WPI_NTS)
            src_len = nts_len(src, zone);
        else if (src_len < 0)
            return WPI_ERR_BUFFER_LEN;
        // An empty value is refused with 70001 into a fixed-length server type, and also in
        // compatibility mode 2 for types that are not low object types. zone is read here without
        // a null check because the exported wrapper already refused a null zone.
        if (src_len == 0) {
            if (wpi_dtype_is_fix_len(type->type))
                return 70001;
            if (zone->svr_compat_mode == 2 && !wpi_dtype_is_obj_low(type->type))
                return 70001;
        }
    }
    // A negative slot, or a C type beyond the table's rows, gives no cell without indexing the
    // table; so does a pair the table leaves null.
    int32_t slot = wpi_ctype_slot(type->type);
    c2d_cell cell =
        slot < 0 || ctype >= WPI_MAP_CTYPES ? nullptr : c2d_map[ctype * WPI_MAP_SLOTS + slot];
    if (cell == nullptr)
        return WPI_ERR_NO_CONVERSION;
    return cell(src, src_len, dst, dst_cap, type, zone, written, used_chars, used_bytes);
}

int32_t wpi_ctype2dtype(const void *src, int64_t src_len, int16_t ctype, void *dst, int64_t dst_cap,
                        const dtype_info *type, zone_info *zone, int64_t *written,
                        int64_t *used_chars, int64_t *used_bytes)
{
    // A C caller may call it: no exception leaves it, and a record it
    // cannot do without is refused rather than followed.
    if (type == nullptr || zone == nullptr || written == nullptr || used_chars == nullptr ||
        used_bytes == nullptr)
        return WPI_ERR_INVALID_DATA_BUFFER;
    return wv_c_barrier<int32_t>(WPI_ERR_OUT_OF_MEMORY, [&] {
        return ctype2dtype_body(src, src_len, ctype, dst, dst_cap, type, zone, written, used_chars,
                                used_bytes);
    });
}
