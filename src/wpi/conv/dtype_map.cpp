// The two server-to-C tables and the one-value dispatcher.
#include "base/c_barrier.h"
#include "wpi/conv/dtype_chr.h"
#include "wpi/conv/dtype_bin.h"
#include "wpi/conv/dtype_dt.h"
#include "wpi/conv/dtype_ivl.h"
#include "wpi/conv/dtype_num.h"
#include "wpi/conv/dtype_numeric.h"
#include "wpi/core/obj.h"
#include "wpi/core/wpi_mdl.h"

using namespace wpi_cnv;

namespace
{

// The source kind of a slot for the number targets; -1 when the slot has no
// number cells.
constexpr int num_kind(int slot)
{
    // Text slots 0, 1, 2 and 19 share SK_CHR. The rest of the file calls this for more than the
    // number targets: pick uses it for the NUMERIC structure, ivl_src_of for the
    // number-to-interval sources, and bin_src_of for BINARY images. A kind added here therefore
    // reaches all of those paths.
    switch (slot) {
    case 0:
    case 1:
    case 2:
    case 19:
        return SK_CHR;
    case 3:
        return SK_BIT;
    case 5:
    case 13: // BOOLEAN reads as TINYINT
        return SK_TINT;
    case 6:
        return SK_SINT;
    case 7:
        return SK_INT;
    case 8:
        return SK_BINT;
    case 9:
        return SK_DEC;
    case 10:
        return SK_FLOAT;
    case 11:
        return SK_DOUB;
    case 17:
        return SK_BIN;
    case 20:
        return SK_IVYM;
    case 21:
        return SK_IVDT;
    case 28:
        return SK_RD;
    default:
        return -1;
    }
}

// The natural C type of a slot's default entry among the number targets;
// -1 when the default is not a number.
constexpr int default_num_ctype(int slot)
{
    // pick swaps DEFAULT for this code before routing, so DEFAULT on slot 6 is served exactly as
    // WSQL_C_SSHORT. Slot 13 becomes WSQL_C_SLONG, yet its source kind stays SK_TINT. Slot 9 is
    // absent, so DEFAULT there stays DEFAULT and ends in the text family.
    switch (slot) {
    case 3:
        return WSQL_C_BIT;
    case 5:
        return WSQL_C_STINYINT;
    case 6:
        return WSQL_C_SSHORT;
    case 7:
    case 13:
        return WSQL_C_SLONG;
    case 8:
        return WSQL_C_SBIGINT;
    case 10:
        return WSQL_C_FLOAT;
    case 11:
        return WSQL_C_DOUBLE;
    default:
        return -1;
    }
}

constexpr bool num_target(int c)
{
    // A plain range test, so every code from WSQL_C_SSHORT through WSQL_C_UBIGINT counts as a
    // number target. num_cell only has cells for codes 1 to 11 and yields nullptr for anything
    // else.
    return (c >= WSQL_C_SSHORT && c <= WSQL_C_UBIGINT);
}

template <int K> constexpr d2c_cell num_cell(int c)
{
    // The runtime code cannot be a template argument, so each case instantiates d2c_num with its
    // own literal. Codes outside 1 to 11 give nullptr.
    switch (c) {
    case 1:
        return &d2c_num<K, 1>;
    case 2:
        return &d2c_num<K, 2>;
    case 3:
        return &d2c_num<K, 3>;
    case 4:
        return &d2c_num<K, 4>;
    case 5:
        return &d2c_num<K, 5>;
    case 6:
        return &d2c_num<K, 6>;
    case 7:
        return &d2c_num<K, 7>;
    case 8:
        return &d2c_num<K, 8>;
    case 9:
        return &d2c_num<K, 9>;
    case 10:
        return &d2c_num<K, 10>;
    case 11:
        return &d2c_num<K, 11>;
    default:
        return nullptr;
    }
}

template <int K> constexpr d2c_ex_cell num_ex_cell(int c)
{
    // This is the batch twin of num_cell, instantiating d2c_ex_num per code. It has the same 1 to
    // 11 range and the same nullptr default.
    switch (c) {
    case 1:
        return &d2c_ex_num<K, 1>;
    case 2:
        return &d2c_ex_num<K, 2>;
    case 3:
        return &d2c_ex_num<K, 3>;
    case 4:
        return &d2c_ex_num<K, 4>;
    case 5:
        return &d2c_ex_num<K, 5>;
    case 6:
        return &d2c_ex_num<K, 6>;
    case 7:
        return &d2c_ex_num<K, 7>;
    case 8:
        return &d2c_ex_num<K, 8>;
    case 9:
        return &d2c_ex_num<K, 9>;
    case 10:
        return &d2c_ex_num<K, 10>;
    case 11:
        return &d2c_ex_num<K, 11>;
    default:
        return nullptr;
    }
}

// Which sources an interval target takes: numbers the six single-field
// kinds, each interval class the kinds of its class and BINARY.
template <int S, int C> constexpr bool ivl_pair()
{
    // The branches are chosen at compile time. IS_CHR takes codes 17 to 29. IS_YM takes BINARY,
    // 17, 18 and 23. IS_DT takes BINARY, 19 to 22 and 24 to 29. Every other source, meaning the
    // number kinds, takes 17 to 22.
    if constexpr (S == IS_CHR)
        return C >= 17 && C <= 29;
    else if constexpr (S == IS_YM)
        return C == WSQL_C_BINARY || C == 17 || C == 18 || C == 23;
    else if constexpr (S == IS_DT)
        return C == WSQL_C_BINARY || (C >= 19 && C <= 22) || (C >= 24 && C <= 29);
    else
        return C >= 17 && C <= 22;
}

template <int S, int C> constexpr d2c_cell ivl_one_or_null()
{
    // Because the test is if constexpr, d2c_ivl is instantiated only for pairs ivl_pair admits. A
    // rejected pair never compiles a converter and just yields nullptr.
    if constexpr (ivl_pair<S, C>())
        return &d2c_ivl<S, C>;
    else
        return nullptr;
}

template <int S, int C> constexpr d2c_ex_cell ivl_ex_or_null()
{
    if constexpr (ivl_pair<S, C>())
        return &d2c_ex_ivl<S, C>;
    else
        return nullptr;
}

// The interval-structure cells of source S (a number kind, IS_YM or IS_DT).
template <int S> constexpr d2c_cell ivl_cell(int c)
{
    // This maps the runtime code onto a template argument for ivl_one_or_null. Codes other than 12
    // and 17 to 29 give nullptr, and so does any listed code that ivl_pair refuses for S.
    switch (c) {
    case 12:
        return ivl_one_or_null<S, 12>();
    case 17:
        return ivl_one_or_null<S, 17>();
    case 18:
        return ivl_one_or_null<S, 18>();
    case 19:
        return ivl_one_or_null<S, 19>();
    case 20:
        return ivl_one_or_null<S, 20>();
    case 21:
        return ivl_one_or_null<S, 21>();
    case 22:
        return ivl_one_or_null<S, 22>();
    case 23:
        return ivl_one_or_null<S, 23>();
    case 24:
        return ivl_one_or_null<S, 24>();
    case 25:
        return ivl_one_or_null<S, 25>();
    case 26:
        return ivl_one_or_null<S, 26>();
    case 27:
        return ivl_one_or_null<S, 27>();
    case 28:
        return ivl_one_or_null<S, 28>();
    case 29:
        return ivl_one_or_null<S, 29>();
    default:
        return nullptr;
    }
}

template <int S> constexpr d2c_ex_cell ivl_ex_cell(int c)
{
    switch (c) {
    case 12:
        return ivl_ex_or_null<S, 12>();
    case 17:
        return ivl_ex_or_null<S, 17>();
    case 18:
        return ivl_ex_or_null<S, 18>();
    case 19:
        return ivl_ex_or_null<S, 19>();
    case 20:
        return ivl_ex_or_null<S, 20>();
    case 21:
        return ivl_ex_or_null<S, 21>();
    case 22:
        return ivl_ex_or_null<S, 22>();
    case 23:
        return ivl_ex_or_null<S, 23>();
    case 24:
        return ivl_ex_or_null<S, 24>();
    case 25:
        return ivl_ex_or_null<S, 25>();
    case 26:
        return ivl_ex_or_null<S, 26>();
    case 27:
        return ivl_ex_or_null<S, 27>();
    case 28:
        return ivl_ex_or_null<S, 28>();
    case 29:
        return ivl_ex_or_null<S, 29>();
    default:
        return nullptr;
    }
}

// The source of a slot for the interval targets; -1 when it has none.
constexpr int ivl_src_of(int slot, int c)
{
    // Text slots accept the whole interval range, YEAR through MINUTE_TO_SECOND. Number slots 5 to
    // 11 accept only YEAR through SECOND and use their num_kind as the source. Slot 20 accepts
    // BINARY plus the year-month codes, and slot 21 accepts BINARY plus the day-time codes. Slots
    // 3 and 13 get no interval cells.
    switch (slot) {
    case 0:
    case 1:
    case 2:
    case 19:
        return c >= WSQL_C_INTERVAL_YEAR && c <= WSQL_C_INTERVAL_MINUTE_TO_SECOND ? IS_CHR : -1;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
        return c >= WSQL_C_INTERVAL_YEAR && c <= WSQL_C_INTERVAL_SECOND ? num_kind(slot) : -1;
    case 20:
        return c == WSQL_C_BINARY || c == WSQL_C_INTERVAL_YEAR || c == WSQL_C_INTERVAL_MONTH ||
                       c == WSQL_C_INTERVAL_YEAR_TO_MONTH
                   ? IS_YM
                   : -1;
    case 21:
        return c == WSQL_C_BINARY || (c >= WSQL_C_INTERVAL_DAY && c <= WSQL_C_INTERVAL_SECOND) ||
                       (c >= WSQL_C_INTERVAL_DAY_TO_HOUR && c <= WSQL_C_INTERVAL_MINUTE_TO_SECOND)
                   ? IS_DT
                   : -1;
    default:
        return -1;
    }
}

template <typename Cell, template <int> class Pick> constexpr Cell ivl_pick(int src, int c)
{
    // The default branch treats any unlisted source as IS_DT. Callers must therefore pass only
    // values that ivl_src_of returns. Pick is a template template parameter, so one switch serves
    // both the single-value and the batch cells.
    switch (src) {
    case SK_TINT:
        return Pick<SK_TINT>::get(c);
    case SK_SINT:
        return Pick<SK_SINT>::get(c);
    case SK_INT:
        return Pick<SK_INT>::get(c);
    case SK_BINT:
        return Pick<SK_BINT>::get(c);
    case SK_DEC:
        return Pick<SK_DEC>::get(c);
    case SK_FLOAT:
        return Pick<SK_FLOAT>::get(c);
    case SK_DOUB:
        return Pick<SK_DOUB>::get(c);
    case IS_YM:
        return Pick<IS_YM>::get(c);
    case IS_CHR:
        return Pick<IS_CHR>::get(c);
    default:
        return Pick<IS_DT>::get(c);
    }
}

// Adapters that give ivl_cell and ivl_ex_cell the uniform static get that ivl_pick calls.
template <int S> struct ivl_one {
    static constexpr d2c_cell get(int c) { return ivl_cell<S>(c); }
};
template <int S> struct ivl_batch {
    static constexpr d2c_ex_cell get(int c) { return ivl_ex_cell<S>(c); }
};

// The date/time structure a pair fills (13, 14 or 15) and whether its source
// is text; -1 when the pair has no such cell.
constexpr int dt_target(int slot, int c, bool &text)
{
    // text is always set, even when -1 is returned. Text slots and slots 14, 15, 16 and 23 take
    // DATE through TIMESTAMP as asked. Only slots 14 to 16 also take BINARY or DEFAULT, which
    // become the slot's own structure through dt_own_ctype.
    text = slot <= 2 || slot == 19;
    if (c >= WSQL_C_DATE && c <= WSQL_C_TIMESTAMP &&
        (text || slot == 14 || slot == 15 || slot == 16 || slot == 23))
        return c;
    if ((c == WSQL_C_BINARY || c == WSQL_C_DEFAULT) && slot >= 14 && slot <= 16)
        return dt_own_ctype(slot);
    return -1;
}

template <typename Cell, template <int, int> class F> constexpr Cell dt_pick(bool text, int c)
{
    // Any code other than 13 or 14 selects 15. This relies on dt_target returning only the three
    // structure codes.
    if (text)
        return c == 13   ? F<DS_CHR, 13>::get()
               : c == 14 ? F<DS_CHR, 14>::get()
                         : F<DS_CHR, 15>::get();
    return c == 13 ? F<DS_DT, 13>::get() : c == 14 ? F<DS_DT, 14>::get() : F<DS_DT, 15>::get();
}

template <int S, int C> struct dt_one {
    static constexpr d2c_cell get() { return &d2c_dt<S, C>; }
};
template <int S, int C> struct dt_batch {
    static constexpr d2c_ex_cell get() { return &d2c_ex_dt<S, C>; }
};

// The source of a slot's bytes form (BINARY, and the default of the binary
// columns); -1 when another family serves the pair.
constexpr int bin_src_of(int slot, int c)
{
    // DEFAULT reaches the bytes form only for slots 12, 17 and 18. Slot 9 is missing from the
    // BINARY cases because pick already sends DEC BINARY to the numeric structure. Slot 13 has no
    // bytes form.
    if (c == WSQL_C_DEFAULT)
        return slot == 12 || slot == 17 || slot == 18 ? BS_BIN : -1;
    if (c != WSQL_C_BINARY)
        return -1;
    switch (slot) {
    case 0:
    case 1:
    case 2:
    case 19:
        return BS_CHR;
    case 12:
    case 17:
    case 18:
        return BS_BIN;
    case 28:
        return BS_RD;
    case 3:
    case 5:
    case 6:
    case 7:
    case 8:
    case 10:
    case 11:
        return num_kind(slot);
    default:
        return -1;
    }
}

// Character targets: NCHAR, and DEFAULT where a slot's natural form is
// text.
constexpr bool text_target(int slot, int c)
{
    // DEFAULT counts as text only for the text slots, DEC (slot 9), and slots 22 and 23. Slots 20,
    // 21 and 28 are missing from this list, so only NCHAR reaches their text cells.
    return c == WSQL_C_NCHAR || (c == WSQL_C_DEFAULT && (slot <= 2 || slot == 19 || slot == 9 ||
                                                         slot == 22 || slot == 23));
}

struct one_value {
    // Object columns: into handles, or CLASS and ARRAY as tagged bytes.
    static constexpr d2c_cell obj(int slot, int c, d2c_cell unserved)
    {
        // Slots 24 and 26 give BINARY tagged bytes, and the other object slots leave BINARY
        // unserved. Slot 12 arrives here only for codes in CLASS..SARRAY, and of those only CLASS
        // and ARRAY are served. Every other pair gets an object handle.
        if (c == WSQL_C_BINARY)
            return slot == 24 || slot == 26 ? &wpi_dcls2cbin : unserved;
        if (slot == 12)
            return c == WSQL_C_CLASS || c == WSQL_C_ARRAY ? &wpi_dblob2ccls : unserved;
        return &wpi_dobj2cobj;
    }
    static constexpr d2c_cell bin(int k)
    {
        // Number kinds write their raw image. The bytes sources use d2c_bin, and the default
        // branch stands for BS_RD. SK_DEC has no case because DEC BINARY is routed to numeric
        // first.
        switch (k) {
        case SK_BIT:
            return &d2c_image<SK_BIT>;
        case SK_TINT:
            return &d2c_image<SK_TINT>;
        case SK_SINT:
            return &d2c_image<SK_SINT>;
        case SK_INT:
            return &d2c_image<SK_INT>;
        case SK_BINT:
            return &d2c_image<SK_BINT>;
        case SK_FLOAT:
            return &d2c_image<SK_FLOAT>;
        case SK_DOUB:
            return &d2c_image<SK_DOUB>;
        case BS_BIN:
            return &d2c_bin<BS_BIN>;
        case BS_CHR:
            return &d2c_bin<BS_CHR>;
        default:
            return &d2c_bin<BS_RD>;
        }
    }
    static constexpr d2c_cell numeric(int k)
    {
        // pick filters out SK_BIN and SK_RD before calling this, so the nullptr default is not
        // reached from pick.
        switch (k) {
        case SK_BIT:
            return &d2c_numeric<SK_BIT>;
        case SK_TINT:
            return &d2c_numeric<SK_TINT>;
        case SK_SINT:
            return &d2c_numeric<SK_SINT>;
        case SK_INT:
            return &d2c_numeric<SK_INT>;
        case SK_BINT:
            return &d2c_numeric<SK_BINT>;
        case SK_FLOAT:
            return &d2c_numeric<SK_FLOAT>;
        case SK_DOUB:
            return &d2c_numeric<SK_DOUB>;
        case SK_DEC:
            return &d2c_numeric<SK_DEC>;
        case SK_CHR:
            return &d2c_numeric<SK_CHR>;
        case SK_IVYM:
            return &d2c_numeric<SK_IVYM>;
        case SK_IVDT:
            return &d2c_numeric<SK_IVDT>;
        default:
            return nullptr;
        }
    }
    static constexpr d2c_cell dt(bool text, int c) { return dt_pick<d2c_cell, dt_one>(text, c); }
    static constexpr d2c_cell ivl(int src, int c) { return ivl_pick<d2c_cell, ivl_one>(src, c); }
    // text_target decides found first. The switch may then narrow it: slots 20, 21 and 28 keep it
    // only for NCHAR. Slots with no case, such as 4 or 13, clear it, so the pair becomes unserved.
    static constexpr d2c_cell chr(int slot, int c, bool &found)
    {
        found = text_target(slot, c);
        if (!found)
            return nullptr;
        switch (slot) {
        case 0:
        case 1:
        case 2:
        case 19:
            return &d2c_chr_nchr;
        case 3:
            return &d2c_text<SK_BIT>;
        case 5:
            return &d2c_text<SK_TINT>;
        case 6:
            return &d2c_text<SK_SINT>;
        case 7:
            return &d2c_text<SK_INT>;
        case 8:
            return &d2c_text<SK_BINT>;
        case 9:
            return &d2c_text<SK_DEC>;
        case 10:
            return &d2c_text<SK_FLOAT>;
        case 11:
            return &d2c_text<SK_DOUB>;
        case 12:
        case 17:
        case 18:
            return &d2c_hex;
        case 14:
        case 15:
        case 16:
        case 22:
        case 23:
            return &d2c_text2<TK_DATE>;
        case 20:
            found = c == WSQL_C_NCHAR;
            return &d2c_text2<TK_IVYM>;
        case 21:
            found = c == WSQL_C_NCHAR;
            return &d2c_text2<TK_IVDT>;
        case 28:
            found = c == WSQL_C_NCHAR;
            return &d2c_text2<TK_RD>;
        default:
            found = false;
            return nullptr;
        }
    }
    // The default branch stands for SK_BIN. Every source kind reaches a num_cell instantiation,
    // and the nullptr case comes only from the code.
    static constexpr d2c_cell num(int k, int c)
    {
        switch (k) {
        case SK_BIT:
            return num_cell<SK_BIT>(c);
        case SK_TINT:
            return num_cell<SK_TINT>(c);
        case SK_SINT:
            return num_cell<SK_SINT>(c);
        case SK_INT:
            return num_cell<SK_INT>(c);
        case SK_BINT:
            return num_cell<SK_BINT>(c);
        case SK_FLOAT:
            return num_cell<SK_FLOAT>(c);
        case SK_DOUB:
            return num_cell<SK_DOUB>(c);
        case SK_DEC:
            return num_cell<SK_DEC>(c);
        case SK_CHR:
            return num_cell<SK_CHR>(c);
        case SK_IVYM:
            return num_cell<SK_IVYM>(c);
        case SK_IVDT:
            return num_cell<SK_IVDT>(c);
        case SK_RD:
            return num_cell<SK_RD>(c);
        default:
            return num_cell<SK_BIN>(c);
        }
    }
};

// This mirrors one_value over the batch cells, with these differences. It has no object cells.
// Number kinds use d2c_ex_bin rather than a separate image cell. Its text switch has no case for
// slots 12 and 19.
struct batch {
    // The batch table has no object entries.
    static constexpr d2c_ex_cell obj(int, int, d2c_ex_cell unserved) { return unserved; }
    static constexpr d2c_ex_cell bin(int k)
    {
        switch (k) {
        case SK_BIT:
            return &d2c_ex_bin<SK_BIT>;
        case SK_TINT:
            return &d2c_ex_bin<SK_TINT>;
        case SK_SINT:
            return &d2c_ex_bin<SK_SINT>;
        case SK_INT:
            return &d2c_ex_bin<SK_INT>;
        case SK_BINT:
            return &d2c_ex_bin<SK_BINT>;
        case SK_FLOAT:
            return &d2c_ex_bin<SK_FLOAT>;
        case SK_DOUB:
            return &d2c_ex_bin<SK_DOUB>;
        case BS_BIN:
            return &d2c_ex_bin<BS_BIN>;
        case BS_CHR:
            return &d2c_ex_bin<BS_CHR>;
        default:
            return &d2c_ex_bin<BS_RD>;
        }
    }
    static constexpr d2c_ex_cell numeric(int k)
    {
        switch (k) {
        case SK_BIT:
            return &d2c_ex_numeric<SK_BIT>;
        case SK_TINT:
            return &d2c_ex_numeric<SK_TINT>;
        case SK_SINT:
            return &d2c_ex_numeric<SK_SINT>;
        case SK_INT:
            return &d2c_ex_numeric<SK_INT>;
        case SK_BINT:
            return &d2c_ex_numeric<SK_BINT>;
        case SK_FLOAT:
            return &d2c_ex_numeric<SK_FLOAT>;
        case SK_DOUB:
            return &d2c_ex_numeric<SK_DOUB>;
        case SK_DEC:
            return &d2c_ex_numeric<SK_DEC>;
        case SK_CHR:
            return &d2c_ex_numeric<SK_CHR>;
        case SK_IVYM:
            return &d2c_ex_numeric<SK_IVYM>;
        case SK_IVDT:
            return &d2c_ex_numeric<SK_IVDT>;
        default:
            return nullptr;
        }
    }
    static constexpr d2c_ex_cell dt(bool text, int c)
    {
        return dt_pick<d2c_ex_cell, dt_batch>(text, c);
    }
    static constexpr d2c_ex_cell ivl(int src, int c)
    {
        return ivl_pick<d2c_ex_cell, ivl_batch>(src, c);
    }
    // Unlike one_value::chr, slots 12 and 19 fall to the default branch here. A listed pair on
    // those slots with NCHAR therefore gets the unserved batch cell.
    static constexpr d2c_ex_cell chr(int slot, int c, bool &found)
    {
        found = text_target(slot, c);
        if (!found)
            return nullptr;
        switch (slot) {
        case 0:
        case 1:
        case 2:
            return &d2c_ex_chr_nchr;
        case 3:
            return &d2c_ex_text<SK_BIT>;
        case 5:
            return &d2c_ex_text<SK_TINT>;
        case 6:
            return &d2c_ex_text<SK_SINT>;
        case 7:
            return &d2c_ex_text<SK_INT>;
        case 8:
            return &d2c_ex_text<SK_BINT>;
        case 9:
            return &d2c_ex_text<SK_DEC>;
        case 10:
            return &d2c_ex_text<SK_FLOAT>;
        case 11:
            return &d2c_ex_text<SK_DOUB>;
        case 17:
        case 18:
            return &d2c_ex_hex;
        case 14:
        case 15:
        case 16:
        case 22:
        case 23:
            return &d2c_ex_text2<TK_DATE>;
        case 20:
            found = c == WSQL_C_NCHAR;
            return &d2c_ex_text2<TK_IVYM>;
        case 21:
            found = c == WSQL_C_NCHAR;
            return &d2c_ex_text2<TK_IVDT>;
        case 28:
            found = c == WSQL_C_NCHAR;
            return &d2c_ex_text2<TK_RD>;
        default:
            found = false;
            return nullptr;
        }
    }
    static constexpr d2c_ex_cell num(int k, int c)
    {
        switch (k) {
        case SK_BIT:
            return num_ex_cell<SK_BIT>(c);
        case SK_TINT:
            return num_ex_cell<SK_TINT>(c);
        case SK_SINT:
            return num_ex_cell<SK_SINT>(c);
        case SK_INT:
            return num_ex_cell<SK_INT>(c);
        case SK_BINT:
            return num_ex_cell<SK_BINT>(c);
        case SK_FLOAT:
            return num_ex_cell<SK_FLOAT>(c);
        case SK_DOUB:
            return num_ex_cell<SK_DOUB>(c);
        case SK_DEC:
            return num_ex_cell<SK_DEC>(c);
        case SK_CHR:
            return num_ex_cell<SK_CHR>(c);
        case SK_IVYM:
            return num_ex_cell<SK_IVYM>(c);
        case SK_IVDT:
            return num_ex_cell<SK_IVDT>(c);
        case SK_RD:
            return num_ex_cell<SK_RD>(c);
        default:
            return num_ex_cell<SK_BIN>(c);
        }
    }
};

// The cell a listed pair gets; pairs whose target family is not built here
// get the unserved cell.
template <typename Cell, typename Side> constexpr Cell pick(int slot, int c, Cell unserved)
{
    // DEFAULT is first replaced by the slot's natural number code, when it has one. The families
    // are then tried in a fixed order: object, number, NUMERIC structure, interval, date/time,
    // bytes, text. The first match wins, so the order decides shared codes. For example, slot 9
    // with BINARY takes the numeric structure before bin_src_of is consulted. Slot 20 with BINARY
    // takes the year-month interval cell.
    if (c == WSQL_C_DEFAULT) {
        int nc = default_num_ctype(slot);
        if (nc >= 0)
            c = nc;
    }
    if ((slot >= 24 && slot <= 27) || (slot == 12 && c >= WSQL_C_CLASS && c <= WSQL_C_SARRAY))
        return Side::obj(slot, c, unserved);
    // Function addresses are not compared in constant expressions (some
    // builds cannot fold that): the pickers say whether they found a cell.
    if (num_target(c) && num_kind(slot) >= 0)
        return Side::num(num_kind(slot), c);
    // The numeric structure; DEC columns write it as their binary form too.
    if ((c == WSQL_C_NUMERIC && num_kind(slot) >= 0 && num_kind(slot) != SK_BIN &&
         num_kind(slot) != SK_RD) ||
        (c == WSQL_C_BINARY && slot == 9))
        return Side::numeric(num_kind(slot));
    // ivl_src_of already returns -1 for pairs outside the interval codes, so this one test both
    // selects the family and supplies the source.
    if (ivl_src_of(slot, c) >= 0)
        return Side::ivl(ivl_src_of(slot, c), c);
    bool text = false;
    // text is filled by dt_target and tells dt_pick whether to use the DS_CHR or the DS_DT
    // converters.
    if (int dc = dt_target(slot, c, text); dc >= 0)
        return Side::dt(text, dc);
    if (bin_src_of(slot, c) >= 0)
        return Side::bin(bin_src_of(slot, c));
    bool found = false;
    // found, not a comparison of the returned address, decides between the text cell and unserved.
    Cell chr = Side::chr(slot, c, found);
    return found ? chr : unserved;
}

} // namespace

// The table is built at compile time, indexed by slot times WPI_MAP_CTYPES plus code. Pairs whose
// bit is clear in kD2cCtypes stay nullptr. Listed pairs no family serves get wpi_d2c_unserved, so
// the two cases stay distinct. An index past WPI_MAP_SIZE would stop the constant evaluation.
constexpr std::array<d2c_cell, WPI_MAP_SIZE> d2c_map = [] {
    std::array<d2c_cell, WPI_MAP_SIZE> t{};
    for (int s = 0; s < WPI_MAP_SLOTS; ++s)
        for (int c = 0; c < WPI_MAP_CTYPES; ++c)
            if ((wpi_map::kD2cCtypes[s] & wpi_map::bit(c)) != 0)
                t[s * WPI_MAP_CTYPES + c] = pick<d2c_cell, one_value>(s, c, &wpi_d2c_unserved);
    return t;
}();

// This is the same build for the batch cells. The listed pairs come from d2c_ex_ctypes rather than
// kD2cCtypes, and the unserved marker is wpi_d2c_ex_unserved.
constexpr std::array<d2c_ex_cell, WPI_MAP_SIZE> d2c_map_ex = [] {
    std::array<d2c_ex_cell, WPI_MAP_SIZE> t{};
    for (int s = 0; s < WPI_MAP_SLOTS; ++s)
        for (int c = 0; c < WPI_MAP_CTYPES; ++c)
            if ((wpi_map::d2c_ex_ctypes(s) & wpi_map::bit(c)) != 0)
                t[s * WPI_MAP_CTYPES + c] = pick<d2c_ex_cell, batch>(s, c, &wpi_d2c_ex_unserved);
    return t;
}();

static int32_t dtype2ctype_body(const dtype_info *type, const uint8_t *value, uint32_t value_len,
                                int16_t ctype, void *buf, int64_t buf_len, zone_info *zone,
                                int32_t flag, int32_t *consumed, int64_t *written, int64_t *full)
{
    (void)flag;
    // The buffer length is checked before the code, so a negative length reports
    // WPI_ERR_BUFFER_LEN even when the conversion would also be refused. flag is ignored.
    if (buf_len < 0)
        return WPI_ERR_BUFFER_LEN;
    if (!wpi_is_valid_c_type(ctype))
        return WPI_ERR_NO_CONVERSION;
    // Only the low 16 bits of type, length and scale are compared. A record matching all three
    // takes this path before any table lookup. The outputs are zeroed before the NCHAR cell but
    // not before wpi_dbfile2cbfile.
    if ((type->type & 0xFFFF) == 2 && (type->length & 0xFFFF) == 512 &&
        (type->scale & 0xFFFF) == 6) {
        // The name as text, or a BFILE handle filled from it.
        if (ctype == WSQL_C_BFILE || ctype == WSQL_C_DEFAULT)
            return wpi_dbfile2cbfile(value, value_len, type, buf, buf_len, zone, consumed, written,
                                     full);
        if (ctype != WSQL_C_NCHAR)
            return WPI_ERR_NO_CONVERSION;
        *consumed = 0;
        *written = 0;
        *full = 0;
        return d2c_bfile_nchr(value, value_len, type, buf, buf_len, zone, consumed, written, full);
    }
    int32_t t = type->type;
    // Text sources, checked by raw type, refuse an empty value for every target other than NCHAR,
    // BINARY and DEFAULT. Those three can still carry an empty result.
    if ((t == 0 || t == 1 || t == 2 || t == 19) && ctype != WSQL_C_NCHAR &&
        ctype != WSQL_C_BINARY && ctype != WSQL_C_DEFAULT &&
        wpi_is_str_empty(reinterpret_cast<const char *>(value), value_len))
        return WPI_ERR_ILLEGAL_CHAR;
    int32_t slot = wpi_ctype_slot(t);
    // A DEC column with zero length and scale asked for DEFAULT normally ends in the text family,
    // because slot 9 has no natural number code. With the dec2doub model setting at 1, it is
    // retargeted to WSQL_C_DOUBLE and read as a number instead.
    if (slot == 9 && type->length == 0 && type->scale == 0 && ctype == WSQL_C_DEFAULT &&
        wpi_mdl_get_dec2doub() == 1)
        ctype = WSQL_C_DOUBLE;
    // A nullptr from the lookup is reported as WPI_ERR_NO_CONVERSION.
    d2c_cell cell = wpi_d2c_lookup(t, ctype);
    if (cell == nullptr)
        return WPI_ERR_NO_CONVERSION;
    *consumed = 0;
    *written = 0;
    *full = 0;
    // The outputs are zeroed first, so a cell that writes nothing still leaves consumed, written
    // and full at 0.
    return cell(value, value_len, type, buf, buf_len, zone, consumed, written, full);
}

// value and buf are not tested here. Their use is left to the cell chosen for the pair.
int32_t wpi_dtype2ctype(const dtype_info *type, const uint8_t *value, uint32_t value_len,
                        int16_t ctype, void *buf, int64_t buf_len, zone_info *zone, int32_t flag,
                        int32_t *consumed, int64_t *written, int64_t *full)
{
    // A C caller may call it: no exception leaves it, and a record it
    // cannot do without is refused rather than followed.
    if (type == nullptr || zone == nullptr || consumed == nullptr || written == nullptr ||
        full == nullptr)
        return WPI_ERR_INVALID_DATA_BUFFER;
    // WPI_ERR_OUT_OF_MEMORY is the result handed to wv_c_barrier for the case where the body does
    // not return normally. All other results come from dtype2ctype_body.
    return wv_c_barrier<int32_t>(WPI_ERR_OUT_OF_MEMORY, [&] {
        return dtype2ctype_body(type, value, value_len, ctype, buf, buf_len, zone, flag, consumed,
                                written, full);
    });
}
