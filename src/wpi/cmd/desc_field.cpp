// Descriptor fields and records read and written one at a time. Which
// descriptor kinds take a field, and at which width a field is read, are
// the tables below; the calls only look them up and move the value.
#include <string.h>

#include "wpi/wire/conn_int.h"
#include "wpi/core/desc.h"
#include "wpi/core/diag.h"
#include "wpi/core/obj.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_pub.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/core/wpi_trc.h"
#include "wpi/core/wpi_trc_args.h"
#include "wv/wpi.h"
#include "wv/wpi_desc.h"
#include "wv/wv_codepage.h"

namespace
{

constexpr int32_t kTextCut = 70004;
// The longest datetime format taken, in bytes. check_value enforces it before set_format copies
// the text into a record slot.
constexpr int32_t kFmtMax = 75;
// The most characters a parameter name keeps.
constexpr int32_t kNameMax = 128;
// What the bookmark fill writes: a ROWID of 12 bytes.
constexpr int64_t kBookmarkLen = 12;

// Kinds as bits, so that a table row names the kinds that take a field.
constexpr uint8_t bit(int32_t kind)
{
    // Each kind must be below 8, or its bit falls outside the uint8_t mask and no rule could
    // accept it.
    return static_cast<uint8_t>(1u << kind);
}
constexpr uint8_t kIrd = bit(WPI_DESC_IRD);
constexpr uint8_t kIpd = bit(WPI_DESC_IPD);
constexpr uint8_t kArd = bit(WPI_DESC_ARD);
constexpr uint8_t kApd = bit(WPI_DESC_APD);
// Explicit descriptors are counted as application kinds, so they follow the application rules
// throughout.
constexpr uint8_t kApp = kArd | kApd | bit(WPI_DESC_EXPLICIT);
constexpr uint8_t kAll = kIrd | kIpd | kApp;

bool is_app(int32_t kind)
{
    return kind == WPI_DESC_ARD || kind == WPI_DESC_APD || kind == WPI_DESC_EXPLICIT;
}

// ---- Writing: which kinds take a field ----------------------------------------------------

// A field is taken by the kinds of `accept`; on an ipd that does not take it
// the refusal is `on_ipd`, elsewhere `other`. Fields missing here are not
// known to the call (WPI_ERR_INVALID_ATTR).
struct SetRule {
    int16_t id;
    uint8_t accept;
    int32_t on_ipd;
    int32_t other;
};

// find_rule returns the first row with a field's id, and each id appears once. Field 33 is refused
// on every kind, with WPI_ERR_ATTR_READONLY on a parameter descriptor and WPI_ERR_DESC_FIELD_ID
// elsewhere.
constexpr SetRule kSetRules[] = {
    {2, kIpd | kApp, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {20, kApp, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {21, kAll, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {24, kApp, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {25, kApp, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {26, kIpd | kApp, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {32, kAll, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {33, 0, WPI_ERR_ATTR_READONLY, WPI_ERR_DESC_FIELD_ID},
    {34, kIrd | kIpd, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {1000, kApp, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {1001, kIpd | kApp, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {1002, kIpd | kApp, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {1003, kIpd | kApp, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {1004, kApp, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {1005, kIpd | kApp, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {1006, kIpd | kApp, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {1007, kIpd | kApp, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {1009, kApp, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {1010, kIpd | kApp, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {1011, kIpd, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {1012, kIpd, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {1013, kIpd | kApp, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {10001, kApp, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {10002, kApp, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {10003, kIpd, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {10004, kApp, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {10007, kApd, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {10010, kApp, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    // Read-only fields: known, taken by no kind.
    {6, 0, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {8, 0, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {9, 0, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {10, 0, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {11, 0, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {12, 0, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {13, 0, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {14, 0, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {15, 0, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {16, 0, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {17, 0, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {18, 0, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {22, 0, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {23, 0, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {27, 0, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {28, 0, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {29, 0, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {35, 0, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {1008, 0, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {1099, 0, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {10008, 0, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {10009, 0, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
    {10011, 0, WPI_ERR_DESC_FIELD_ID, WPI_ERR_DESC_FIELD_ID},
};

// Fields that record 0 takes: the header.
constexpr int16_t kHeaderSet[] = {20, 21, 24, 25, 34, 1001, 1099};

// ---- Reading: the width of each field per kind --------------------------------------------

enum class Out : uint8_t {
    No,    // refused (WPI_ERR_DESC_FIELD_ID)
    I16,   // 2 bytes
    I32,   // 4 bytes
    I64,   // 8 bytes
    Ptr,   // a pointer, 8 bytes
    Text,  // a name or text in the connection's code page
    Bytes, // a text copied byte for byte (the datetime formats)
    Lit,   // the literal prefix or suffix
    Empty, // nothing written, length 0
    Obj,   // an object descriptor or class id
};

// The width at which a field is read on a row, a parameter and an application descriptor. Explicit
// descriptors read the app column.
struct GetRule {
    int16_t id;
    Out ird, ipd, app;
};

// put_int writes exactly 2, 4 or 8 bytes without looking at buf_len, so the caller's buffer must
// hold the width listed for its kind. Obj entries are handed to get_obj, and Empty entries answer
// length 0.
constexpr GetRule kGetRules[] = {
    {2, Out::I16, Out::I16, Out::I16},         {6, Out::I64, Out::No, Out::No},
    {8, Out::I16, Out::I16, Out::No},          {9, Out::I16, Out::I16, Out::No},
    {10, Out::I16, Out::No, Out::No},          {11, Out::I32, Out::No, Out::No},
    {12, Out::I32, Out::I32, Out::No},         {13, Out::I16, Out::No, Out::No},
    {14, Out::Text, Out::Text, Out::No},       {15, Out::Text, Out::No, Out::No},
    {16, Out::Text, Out::No, Out::No},         {17, Out::Text, Out::No, Out::No},
    {18, Out::Text, Out::No, Out::No},         {22, Out::Text, Out::No, Out::No},
    {23, Out::Text, Out::No, Out::No},         {26, Out::I32, Out::I32, Out::I32},
    {27, Out::Lit, Out::No, Out::No},          {28, Out::Lit, Out::No, Out::No},
    {29, Out::Text, Out::Text, Out::No},       {32, Out::I32, Out::I32, Out::I32},
    {33, Out::No, Out::I16, Out::No},          {35, Out::I16, Out::I16, Out::No},
    {1000, Out::No, Out::No, Out::Bytes},      {1002, Out::I16, Out::I16, Out::I16},
    {1003, Out::I64, Out::I64, Out::I64},      {1004, Out::No, Out::No, Out::Ptr},
    {1005, Out::I16, Out::I16, Out::I16},      {1006, Out::I16, Out::I16, Out::I16},
    {1007, Out::I16, Out::I16, Out::I16},      {1008, Out::I16, Out::I16, Out::No},
    {1009, Out::No, Out::No, Out::Ptr},        {1010, Out::No, Out::No, Out::Ptr},
    {1011, Out::Text, Out::Text, Out::No},     {1012, Out::I16, Out::I16, Out::No},
    {1013, Out::I64, Out::I64, Out::I64},      {10001, Out::Obj, Out::Obj, Out::No},
    {10003, Out::No, Out::I16, Out::No},       {10005, Out::Obj, Out::No, Out::No},
    {10006, Out::I16, Out::I16, Out::No},      {10008, Out::I16, Out::No, Out::No},
    {10009, Out::I64, Out::No, Out::No},       {10010, Out::No, Out::No, Out::Bytes},
    {10011, Out::No, Out::Ptr, Out::No},       {20000, Out::I32, Out::I32, Out::Empty},
    {20001, Out::I32, Out::Empty, Out::Empty}, {20002, Out::I32, Out::Empty, Out::Empty},
    {30001, Out::Obj, Out::Obj, Out::No},
};

// Header fields, read on any record up to the count.
struct HeaderRule {
    int16_t id;
    Out out;
    uint8_t kinds;
};

// Looked up before the record is examined, so these fields answer on record 0 and on any record up
// to the count. get_header then checks the kinds.
constexpr HeaderRule kHeaderGet[] = {
    {20, Out::I64, kApp},   {21, Out::Ptr, kAll},        {24, Out::Ptr, kApp},
    {25, Out::I64, kApp},   {34, Out::Ptr, kIrd | kIpd}, {1001, Out::I16, kAll},
    {1099, Out::I16, kAll}, {10004, Out::I64, kApp},     {10007, Out::Ptr, kApd},
};

// The bookmark's own answers, the same as wpi_get_desc_rec gives.
struct BookmarkRule {
    int16_t id;
    Out out;
    int64_t value;
};

// Read on record 0 only when bookmarks are in use; 1011 answers the empty name.
constexpr BookmarkRule kBookmarkGet[] = {
    {1002, Out::I16, 17}, // 12 on application descriptors
    {1003, Out::I64, kBookmarkLen},
    {1005, Out::I16, kBookmarkLen},
    {1006, Out::I16, 0},
    {1007, Out::I16, 0},
    {1008, Out::I16, 0},
    {1011, Out::Text, 0},
    {1013, Out::I64, kBookmarkLen},
};

// Type names of a parameter record by its concise type.
struct TypeName {
    int16_t type;
    const char *name;
};

// Searched to the end, so a repeated type would take its last name; each type appears once.
constexpr TypeName kIpdTypeNames[] = {
    {1, "CHAR"},
    {2, "VARCHAR"},
    {3, "BIT"},
    {5, "TINYINT"},
    {6, "SMALLINT"},
    {7, "INT"},
    {8, "BIGINT"},
    {9, "DEC"},
    {10, "FLOAT"},
    {11, "DOUBLE"},
    {12, "BLOB"},
    {14, "DATE"},
    {15, "TIME"},
    {16, "TIMESTAMP"},
    {17, "BINARY"},
    {18, "VARBINARY"},
    {19, "CLOB"},
    {28, "ROWID"},
    {100, "INTERVAL YEAR"},
    {101, "INTERVAL MONTH"},
    {102, "INTERVAL DAY"},
    {103, "INTERVAL HOUR"},
    {104, "INTERVAL MINUTE"},
    {105, "INTERVAL SECOND"},
    {106, "INTERVAL YEAR TO MONTH"},
    {107, "INTERVAL DAY TO HOUR"},
    {108, "INTERVAL DAY TO MINUTE"},
    {109, "INTERVAL DAY TO SECOND"},
    {110, "INTERVAL HOUR TO MINUTE"},
    {111, "INTERVAL HOUR TO SECOND"},
    {112, "INTERVAL MINUTE TO SECOND"},
    {1000, "BFILE"},
};

// Indexed by bits 8 to 15 of an interval type's scale; literal() returns null for an index above
// 12 instead of reading past the end.
const char *const kQualifier[13] = {
    "' year",           "' year to month",  "' month",         "' day",
    "' day to hour",    "' day to minute",  "' day to second", "' hour",
    "' hour to minute", "' hour to second", "' minute",        "' minute to second",
    "' second"};

// A linear search for the row with the id, or null when the table has none.
template <class T, size_t N> const T *find_rule(const T (&table)[N], int16_t id)
{
    for (const T &r : table)
        if (r.id == id)
            return &r;
    return nullptr;
}

// ---- Shared ---------------------------------------------------------------------------------

// The call's result for an internal code, with its record.
int16_t fail(wpi_desc *desc, int32_t code)
{
    wpi_desc_add_err(desc, code);
    return WSQL_ERROR;
}

wpi_stmt *owner_stmt(const wpi_desc *desc)
{
    // Explicit descriptors have no owning statement, so every statement-based check below is
    // skipped for them.
    return desc->kind == WPI_DESC_EXPLICIT ? nullptr : static_cast<wpi_stmt *>(desc->owner);
}

int64_t ival(void *value)
{
    // Integer field values travel inside the pointer argument itself; this reads them back as a
    // signed 64-bit number.
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(value));
}

// ---- Setting -----------------------------------------------------------------------------------

// The verbose type, sub-code, precision and interval precision that a
// concise SQL type of a parameter record implies.
void ipd_concise_rule(desc_type &d, int16_t type)
{
    // Setting the concise type also sets the verbose type and clears the sub-code. For example,
    // type 16 becomes verbose 50 with precision 6 and the sub-code from
    // wpi_get_interval_code_from_dtype. Type 14 or 15 gets precision 0.
    d.type = d.concise_type = type;
    d.datetime_interval_code = 0;
    switch (type) {
    case 1:
        d.length = 1;
        d.precision = 0;
        return;
    case 9:
        d.precision = d.scale = 0;
        return;
    case 10:
        d.precision = 24;
        d.scale = 0;
        return;
    case 14:
    case 15:
    case 16:
        d.type = 50;
        d.precision = type == 16 ? 6 : 0;
        d.datetime_interval_code = static_cast<int16_t>(wpi_get_interval_code_from_dtype(type));
        return;
    default:
        break;
    }
    // Types 100 to 112 take verbose 51 and interval precision 2. The ones with seconds in
    // kIpdTypeNames (105, 109, 111, 112) also take precision 6.
    if (type >= 100 && type <= 112) {
        d.type = 51;
        d.datetime_interval_precision = 2;
        d.precision = (type == 105 || type == 109 || type == 111 || type == 112) ? 6 : 0;
        d.datetime_interval_code = static_cast<int16_t>(wpi_get_interval_code_from_dtype(type));
    }
}

// The sub-code of a record, and what it implies under its verbose type.
void subcode_rule(desc_type &d, int32_t kind, int16_t code)
{
    // The sub-code is stored even when it maps to no concise type; the concise type and precision
    // then keep their old values.
    d.datetime_interval_code = code;
    const int32_t concise = wpi_datetime_interval_2_concise_type(kind, d.type, code);
    if (concise == 0)
        return;
    d.concise_type = static_cast<int16_t>(concise);
    // Under verbose 50, code 3 gives precision 6. Under any other verbose type, codes 6, 10, 12
    // and 13 give 6, and the interval precision is set to 2.
    if (d.type == 50) {
        d.precision = code == 3 ? 6 : 0;
    } else {
        d.precision = (code == 6 || code == 10 || code == 12 || code == 13) ? 6 : 0;
        d.datetime_interval_precision = 2;
    }
}

// The length of a text argument: its own for WSQL_NTS, else the given one;
// -1 for a length the call refuses.
int64_t text_arg_len(const void *value, int32_t length)
{
    // With WSQL_NTS, a null value counts as length 0. With an explicit length, null is taken only
    // for 0, so (nullptr, 5) gives -1.
    if (length == WSQL_NTS)
        return value == nullptr ? 0
                                : static_cast<int64_t>(strlen(static_cast<const char *>(value)));
    if (length < 0 || (value == nullptr && length != 0))
        return -1;
    return length;
}

// Compiles a datetime format into one of the record's two slots.
int32_t set_format(wpi_desc *desc, ad_rec *rec, bool second, const char *text, int64_t len)
{
    char *slot = second ? rec->fmt2 : rec->fmt;
    wpi_dtfmt *compiled = second ? &rec->fmt2_c : &rec->fmt_c;
    // len has already passed check_value, so it lies between 0 and kFmtMax.
    if (len > 0)
        memcpy(slot, text, static_cast<size_t>(len));
    slot[len] = '\0';
    // The compiled form is cleared before parsing, so nothing of the previous format survives
    // either outcome.
    wpi_clear_dtfmt(compiled);
    const wpi_con *con = wpi_desc_con(desc);
    int32_t r = wpi_parse_dtfmt(slot, compiled, con->num_chars[0]);
    // On a parse failure the slot is emptied too, so the text and the compiled form agree. The
    // record is not marked bound.
    if (r < 0) {
        slot[0] = '\0';
        wpi_deinit_dtfmt(compiled);
        return r;
    }
    rec->bound = 1;
    return WPI_CODE_OK;
}

// Checks of the value that can be made before anything changes.
int32_t check_value(const wpi_desc *desc, int16_t field, void *value, int32_t length)
{
    // Runs before the count or any record changes, so a refused value leaves the descriptor
    // exactly as it was.
    switch (field) {
    case 1000:
    case 10010: {
        int64_t len = text_arg_len(value, length);
        return len < 0 || len > kFmtMax ? WPI_ERR_INVALID_DATA_LENGTH : WPI_CODE_OK;
    }
    case 1011:
        return text_arg_len(value, length) < 0 ? WPI_ERR_INVALID_DATA_LENGTH : WPI_CODE_OK;
    case 1012:
        // Field 1012 cannot be set to 0.
        return ival(value) == 0 ? WPI_ERR_DESC_FIELD_ID : WPI_CODE_OK;
    case 10002:
        return pg_check_encoding(static_cast<int32_t>(ival(value))) == 1
                   ? WPI_CODE_OK
                   : WPI_ERR_INVALID_PARAMETER;
    case 10003: {
        int64_t v = ival(value);
        return v == 1 || v == 2 || v == 4 ? WPI_CODE_OK : WPI_ERR_PARAM_BIND_TYPE;
    }
    case 1001:
        // The count must lie between 0 and WPI_DESC_MAX_COUNT; this is checked before
        // wpi_set_desc_count can grow the records.
        return ival(value) < 0 || ival(value) > WPI_DESC_MAX_COUNT ? WPI_ERR_PARAM_LIMIT
                                                                   : WPI_CODE_OK;
    default:
        (void)desc;
        return WPI_CODE_OK;
    }
}

// Writes an accepted field; the count already covers the record. The
// result is an internal code (70000, 70004 for a cut name, or negative).
int32_t apply_header(wpi_desc *desc, int16_t field, void *value)
{
    switch (field) {
    case 20:
        desc->array_size = ival(value);
        return WPI_CODE_OK;
    case 21:
        desc->array_status = static_cast<uint16_t *>(value);
        return WPI_CODE_OK;
    case 24:
        desc->bind_offset = static_cast<int64_t *>(value);
        return WPI_CODE_OK;
    case 25:
        desc->bind_type = ival(value);
        return WPI_CODE_OK;
    case 34:
        desc->rows_processed = static_cast<int64_t *>(value);
        return WPI_CODE_OK;
    case 1001:
        // A negative code from changing the count becomes an error in set_desc_field, which also
        // restores the previous count.
        return wpi_set_desc_count(desc, static_cast<uint32_t>(ival(value)));
    case 10004:
        desc->ind_bind_type = ival(value);
        return WPI_CODE_OK;
    case 10007:
        desc->affect_rows = static_cast<int64_t *>(value);
        return WPI_CODE_OK;
    default:
        // Field 32 reaches here on any record and changes nothing.
        return WPI_CODE_OK; // 32: taken and ignored
    }
}

int32_t apply_ipd(wpi_desc *desc, ipd_rec *rec, int16_t field, void *value, int32_t length)
{
    desc_type &d = rec->dtype_fields;
    const auto v = ival(value);
    switch (field) {
    case 2:
    case 26:
    case 1002:
    case 1003:
    case 1005:
    case 1006:
    case 1007:
    case 1013:
        // Only the type fields clear type_follows; the name, direction, 1010 and header fields
        // leave it as it was.
        rec->type_follows = 0;
        break;
    default:
        break;
    }
    switch (field) {
    case 2:
        ipd_concise_rule(d, static_cast<int16_t>(v));
        return WPI_CODE_OK;
    case 26:
        d.datetime_interval_precision = static_cast<int32_t>(v);
        return WPI_CODE_OK;
    case 1002:
        d.type = static_cast<int16_t>(v);
        // Verbose 50 and 51 need a sub-code to choose the concise type, so the concise type keeps
        // its value until field 1007 is set.
        if (v != 50 && v != 51)
            d.concise_type = d.type;
        return WPI_CODE_OK;
    case 1003:
        d.length = v;
        return WPI_CODE_OK;
    case 1005:
        d.precision = static_cast<int16_t>(v);
        return WPI_CODE_OK;
    case 1006:
        d.scale = static_cast<int16_t>(v);
        return WPI_CODE_OK;
    case 1007:
        subcode_rule(d, desc->kind, static_cast<int16_t>(v));
        return WPI_CODE_OK;
    case 1013:
        d.octet_length = v;
        return WPI_CODE_OK;
    case 1010:
        return WPI_CODE_OK; // taken and ignored
    case 1011: {
        const char *text = static_cast<const char *>(value);
        int64_t len = text_arg_len(value, length);
        int32_t res = 0;
        const wpi_con *con = wpi_desc_con(desc);
        // At most 128 characters, and never part of one: the name is cut
        // where a character would pass the room.
        int64_t chars = 0;
        wpi_strcpy_n_chars(rec->col.name, WPI_DESC_NAME_SIZE, text, len, kNameMax, con->local_code,
                           1, &res, nullptr, &chars);
        int64_t total = 0;
        wpi_cacl_chars(text, len, con->local_code, &total, nullptr);
        // The warning is decided by the name's full character count against what was kept. A
        // 130-character name keeps 128 and returns 70004; the stored part stays.
        return total > chars ? kTextCut : WPI_CODE_OK;
    }
    case 1012:
        rec->col.unnamed = static_cast<int16_t>(v);
        return WPI_CODE_OK;
    case 10003:
        rec->direction = static_cast<int16_t>(v);
        return WPI_CODE_OK;
    default:
        return apply_header(desc, field, value);
    }
}

int32_t apply_app(wpi_desc *desc, ad_rec *rec, int16_t field, void *value, int32_t length)
{
    desc_type &d = rec->dtype;
    const auto v = ival(value);
    switch (field) {
    case 2:
        wpi_set_ad_rec_type_info(rec, static_cast<int16_t>(v));
        break;
    case 26:
        d.datetime_interval_precision = static_cast<int32_t>(v);
        break;
    case 1000:
    case 10010:
        // A format failure returns here, before the record is marked bound.
        return set_format(desc, rec, field == 10010, static_cast<const char *>(value),
                          text_arg_len(value, length));
    case 1002:
        d.type = static_cast<int16_t>(v);
        if (v != 50 && v != 51)
            d.concise_type = d.type;
        break;
    case 1003:
        d.length = v;
        break;
    case 1004:
        rec->oct_len_ptr = static_cast<int64_t *>(value);
        break;
    case 1005:
        d.precision = static_cast<int16_t>(v);
        break;
    case 1006:
        d.scale = static_cast<int16_t>(v);
        break;
    case 1007:
        subcode_rule(d, desc->kind, static_cast<int16_t>(v));
        break;
    case 1009:
        rec->ind_ptr = static_cast<int64_t *>(value);
        break;
    case 1010:
        // On a row descriptor, a null data pointer unbinds by resetting the whole record, and the
        // record is not marked bound.
        if (desc->kind == WPI_DESC_ARD && value == nullptr) {
            wpi_init_ad_rec(desc, rec);
            return WPI_CODE_OK;
        }
        rec->data_ptr = value;
        break;
    case 1013:
        d.octet_length = v;
        break;
    case 10001:
        rec->obj_desc = value;
        break;
    case 10002:
        rec->text_code = static_cast<int32_t>(v);
        break;
    default:
        // Header fields set on a numbered record go to the header and do not mark the record
        // bound.
        return apply_header(desc, field, value);
    }
    // Every record field that gets this far marks the record bound.
    rec->bound = 1;
    return WPI_CODE_OK;
}

int16_t set_desc_field(wpi_desc *desc, uint16_t record, int16_t field, void *value, int32_t length)
{
    const int32_t kind = desc->kind;
    // A row descriptor takes only fields 21 and 34; any other field fails before the rule table is
    // read.
    if (kind == WPI_DESC_IRD && field != 21 && field != 34)
        return fail(desc, WPI_ERR_DESC_FIELD_ID);
    // Record 0 takes only header fields. A parameter descriptor refuses any other field as a bad
    // index, the other kinds as a bad field id.
    if (record == 0) {
        bool header = false;
        for (int16_t h : kHeaderSet)
            header = header || h == field;
        if (!header)
            return fail(desc, kind == WPI_DESC_IPD ? WPI_ERR_DESC_INDEX : WPI_ERR_DESC_FIELD_ID);
    }
    const SetRule *rule = find_rule(kSetRules, field);
    if (rule == nullptr)
        return fail(desc, WPI_ERR_INVALID_ATTR);
    // The refusal code depends on the kind, using the rule's on_ipd or other code.
    if ((rule->accept & bit(kind)) == 0)
        return fail(desc, kind == WPI_DESC_IPD ? rule->on_ipd : rule->other);
    int32_t code = check_value(desc, field, value, length);
    if (code < 0)
        return fail(desc, code);
    // Only an accepted field raises the count; a later failure puts it back.
    const uint16_t old_count = desc->count;
    // Setting a record past the count first raises the count to that record, so the apply
    // functions can address it.
    if (record > desc->count) {
        code = wpi_set_desc_count(desc, record);
        if (code < 0)
            return fail(desc, code);
    }
    if (record == 0)
        code = apply_header(desc, field, value);
    else if (kind == WPI_DESC_IPD)
        code = apply_ipd(desc, wpi_ipd_rec(desc, record), field, value, length);
    else
        code = apply_app(desc, wpi_ad_rec(desc, record), field, value, length);
    if (code < 0) {
        desc->count = old_count;
        return fail(desc, code);
    }
    // A cut name is success with info; the part already stored is kept.
    if (code == kTextCut) {
        wpi_desc_add_err(desc, kTextCut);
        return WSQL_SUCCESS_WITH_INFO;
    }
    return WSQL_SUCCESS;
}

// ---- Getting -----------------------------------------------------------------------------------

struct Sink {
    // buf_len limits only texts; len receives the width written or the text's full length.
    wpi_desc *desc;
    void *buf;
    int32_t buf_len;
    int32_t *len;
};

// Without a buffer only the width is reported. I16 gives 2, I32 gives 4, and any other width,
// pointers included, gives 8.
int16_t put_int(const Sink &s, Out w, int64_t v)
{
    int32_t width = 8;
    if (s.buf != nullptr) {
        switch (w) {
        case Out::I16: {
            auto x = static_cast<int16_t>(v);
            memcpy(s.buf, &x, sizeof x);
            width = 2;
            break;
        }
        case Out::I32: {
            auto x = static_cast<int32_t>(v);
            memcpy(s.buf, &x, sizeof x);
            width = 4;
            break;
        }
        default:
            memcpy(s.buf, &v, sizeof v);
            break;
        }
    } else {
        width = w == Out::I16 ? 2 : w == Out::I32 ? 4 : 8;
    }
    if (s.len != nullptr)
        *s.len = width;
    return WSQL_SUCCESS;
}

int16_t put_ptr(const Sink &s, const void *p)
{
    if (s.buf != nullptr)
        memcpy(s.buf, &p, sizeof p);
    if (s.len != nullptr)
        *s.len = static_cast<int32_t>(sizeof p);
    return WSQL_SUCCESS;
}

// A text into the caller's buffer. Names are cut at whole characters of
// the local code page (and lower-cased when the connection asks), the
// datetime formats and literals byte for byte. The reported length is the
// text's full length, so that a cut text tells the room it needs.
int16_t put_text(const Sink &s, const char *text, Out how, bool lower)
{
    const auto len = static_cast<int64_t>(strlen(text));
    if (s.len != nullptr)
        *s.len = static_cast<int32_t>(len);
    // With no room, an empty text is success and any other text a cut warning; len already holds
    // the length needed.
    if (s.buf == nullptr || s.buf_len <= 0) {
        if (len == 0)
            return WSQL_SUCCESS;
        wpi_desc_add_err(s.desc, kTextCut);
        return WSQL_SUCCESS_WITH_INFO;
    }
    char *out = static_cast<char *>(s.buf);
    const wpi_con *con = wpi_desc_con(s.desc);
    if (how == Out::Text) {
        int32_t res = 0;
        wpi_strcpy_n_chars(out, s.buf_len, text, len, 0, con->local_code, 1, &res, nullptr,
                           nullptr);
        if (lower)
            wpi_lower_case(con, out);
    } else {
        // Byte copy: a 10-byte format into an 8-byte buffer keeps 7 bytes and a NUL. The check
        // below then warns, since 10 is at least 8.
        const int64_t n = len < s.buf_len ? len : s.buf_len - 1;
        memcpy(out, text, static_cast<size_t>(n));
        out[n] = '\0';
    }
    // Equal lengths warn as well, because the NUL needs one byte more.
    if (len >= s.buf_len) {
        wpi_desc_add_err(s.desc, kTextCut);
        return WSQL_SUCCESS_WITH_INFO;
    }
    return WSQL_SUCCESS;
}

int64_t radix_of_dtype(int32_t t)
{
    // The same radix rule col_attr uses for field 32 on the same dtypes.
    return (t >= 5 && t <= 9) ? 10 : (t == 10 || t == 11) ? 2 : 0;
}

int64_t radix_of_ctype(int32_t c)
{
    // C types 1 to 4, 8 to 11 and 16 count in base 10, types 5 and 6 in base 2, all others 0.
    if ((c >= 1 && c <= 4) || (c >= 8 && c <= 11) || c == 16)
        return 10;
    return c == 5 || c == 6 ? 2 : 0;
}

// The prefix (27) or suffix (28) for a dtype. Types 20 and 21 get "interval '" and a qualifier, or
// null when the index passes 12. Types 0 to 2 and 19 get a quote on both sides; types 12, 17 and
// 18 get "0x" as prefix only.
const char *literal(const dtype_info &t, int16_t field)
{
    const int32_t ty = t.type;
    const bool chr = ty == 0 || ty == 1 || ty == 2 || ty == 19;
    if (ty == 20 || ty == 21) {
        if (field == 27)
            return "interval '";
        const uint32_t q = (static_cast<uint32_t>(t.scale) >> 8) & 0xFF;
        return q <= 12 ? kQualifier[q] : nullptr;
    }
    if (chr)
        return "'";
    if (field == 27 && (ty == 12 || ty == 17 || ty == 18))
        return "0x";
    return "";
}

int16_t get_ird(const Sink &s, const wpi_stmt *stmt, const ird_rec *rec, int16_t field, Out w)
{
    const wpi_con *con = stmt->con;
    const dtype_info &t = rec->col.dtype;
    desc_type d{};
    wpi_dtype_2_desc_type(&t, &d, con->dec2doub, con->vchr_mxsz);
    const bool lower = con->tcname_lower == 1;
    // Only types 0 to 2 with scale 7 or 8 report 1 for field 10008 and their char_length for
    // 10009; every other type reports 0 for both.
    const bool char_sem = t.type >= 0 && t.type <= 2 && (t.scale == 7 || t.scale == 8);
    switch (field) {
    case 2:
        return put_int(s, w, d.concise_type);
    case 6:
        return put_int(s, w, wpi_get_column_display_size_by_dtype(&t, con->dec2doub));
    case 8:
        return put_int(s, w, wpi_is_type_unsigned(t.type) != 0 ? 1 : 0);
    case 9:
        return put_int(s, w, 0);
    case 10:
        return put_int(s, w, rec->updatable);
    case 11:
        // Field 11 passes auto_incr on as stored; field 35 folds it to 0 or 1.
        return put_int(s, w, rec->auto_incr);
    case 12:
        return put_int(s, w, wpi_is_sensitive_dtype(t.type) != 0 ? 1 : 0);
    case 13:
        return put_int(s, w, wpi_dtype_search_type(t.type));
    case 14:
    case 29:
        return put_text(s, rec->col.type_name, w, false);
    case 15:
    case 23:
        return put_text(s, rec->col.table_name, w, lower);
    case 16:
        return put_text(s, rec->col.schema_name, w, lower);
    case 17:
        return put_text(s, "", w, false);
    case 18:
    case 1011:
        return put_text(s, rec->col.name, w, lower);
    case 22:
        return put_text(s, rec->col.base_name, w, lower);
    case 26:
        return put_int(s, w, d.datetime_interval_precision);
    case 27:
    case 28: {
        const char *lit = literal(t, field);
        // A qualifier index past 12 answers success with length 0 and writes nothing.
        if (lit == nullptr) {
            if (s.len != nullptr)
                *s.len = 0;
            return WSQL_SUCCESS;
        }
        return put_text(s, lit, w, false);
    }
    case 32:
        return put_int(s, w, radix_of_dtype(t.type));
    case 35:
        return put_int(s, w, rec->auto_incr == 1 ? 1 : 0);
    case 1002:
        return put_int(s, w, d.type);
    case 1003:
        return put_int(s, w, d.length);
    case 1005:
        return put_int(s, w, d.precision);
    case 1006:
        return put_int(s, w, d.scale);
    case 1007:
        return put_int(s, w, d.datetime_interval_code);
    case 1008:
        return put_int(s, w, rec->col.nullable);
    case 1012:
        return put_int(s, w, rec->col.unnamed);
    case 1013:
        return put_int(s, w, d.octet_length);
    case 10006:
        return put_int(s, w, rec->fe_flag);
    case 10008:
        return put_int(s, w, char_sem ? 1 : 0);
    case 10009:
        return put_int(s, w, char_sem ? t.char_length : 0);
    case 20000:
        return put_int(s, w, t.type);
    case 20001:
        return put_int(s, w, t.length);
    case 20002:
        return put_int(s, w, t.scale);
    default:
        return fail(s.desc, WPI_ERR_DESC_FIELD_ID);
    }
}

// The type name of a parameter record from its concise type; the lookup
// also tells whether the type has a name.
int16_t ipd_type_name(const Sink &s, ipd_rec *rec, Out w)
{
    // Reading writes to the record. A known concise type copies its name in and clears unnamed. An
    // unknown type sets unnamed to 1 and answers whatever type name the record already held.
    const TypeName *n = nullptr;
    for (const TypeName &t : kIpdTypeNames)
        if (t.type == rec->dtype_fields.concise_type)
            n = &t;
    if (n != nullptr) {
        strcpy(rec->col.type_name, n->name);
        rec->col.unnamed = 0;
    } else {
        rec->col.unnamed = 1;
    }
    return put_text(s, rec->col.type_name, w, false);
}

int16_t get_ipd(const Sink &s, const wpi_stmt *stmt, ipd_rec *rec, int16_t field, Out w)
{
    const desc_type &d = rec->dtype_fields;
    const dtype_info &t = rec->col.dtype;
    switch (field) {
    case 2:
        return put_int(s, w, d.concise_type);
    case 8:
        return put_int(s, w, wpi_is_type_unsigned(d.concise_type) != 0 ? 1 : 0);
    case 9:
    case 35:
        return put_int(s, w, 0);
    case 12:
        return put_int(s, w, wpi_is_sensitive_dtype(t.type) != 0 ? 1 : 0);
    case 14:
        return ipd_type_name(s, rec, w);
    case 29:
        // Field 29 is refused when the owning statement has automatic parameter description off;
        // field 14 answers regardless, and so does 29 on an explicit descriptor.
        if (stmt != nullptr && stmt->attrs.enable_auto_ipd == 0)
            return fail(s.desc, WPI_ERR_DESC_FIELD_ID);
        return ipd_type_name(s, rec, w);
    case 26:
        return put_int(s, w, d.datetime_interval_precision);
    case 32:
        return put_int(s, w, radix_of_dtype(t.type));
    case 33:
        // param_mode 1 reads as 4, param_mode 2 as 2, and any other value as 1.
        return put_int(s, w, rec->col.param_mode == 1 ? 4 : rec->col.param_mode == 2 ? 2 : 1);
    case 1002:
        return put_int(s, w, d.type);
    case 1003:
        return put_int(s, w, d.length);
    case 1005:
        return put_int(s, w, d.precision);
    case 1006:
        return put_int(s, w, d.scale);
    case 1007:
        return put_int(s, w, d.datetime_interval_code);
    case 1008:
        return put_int(s, w, rec->col.nullable);
    case 1011:
        return put_text(s, rec->col.name, w, wpi_desc_con(s.desc)->tcname_lower == 1);
    case 1012:
        return put_int(s, w, rec->col.unnamed);
    case 1013:
        return put_int(s, w, d.octet_length);
    case 10003:
        return put_int(s, w, rec->direction);
    case 10006:
        return put_int(s, w, rec->fe_flag);
    case 10011:
        return put_ptr(s, rec->row_nulls);
    case 20000:
        return put_int(s, w, t.type);
    default:
        return fail(s.desc, WPI_ERR_DESC_FIELD_ID);
    }
}

int16_t get_app(const Sink &s, const ad_rec *rec, int16_t field, Out w)
{
    const desc_type &d = rec->dtype;
    switch (field) {
    case 2:
        return put_int(s, w, d.concise_type);
    case 26:
        return put_int(s, w, d.datetime_interval_precision);
    case 32:
        return put_int(s, w, radix_of_ctype(d.concise_type));
    case 1000:
        return put_text(s, rec->fmt, w, false);
    case 10010:
        return put_text(s, rec->fmt2, w, false);
    case 1002:
        return put_int(s, w, d.type);
    case 1003:
        return put_int(s, w, d.length);
    case 1004:
        return put_ptr(s, rec->oct_len_ptr);
    case 1005:
        return put_int(s, w, d.precision);
    case 1006:
        return put_int(s, w, d.scale);
    case 1007:
        return put_int(s, w, d.datetime_interval_code);
    case 1009:
        return put_ptr(s, rec->ind_ptr);
    case 1010:
        return put_ptr(s, rec->data_ptr);
    case 1013:
        return put_int(s, w, d.octet_length);
    default:
        return fail(s.desc, WPI_ERR_DESC_FIELD_ID);
    }
}

int16_t get_header(const Sink &s, const HeaderRule &h)
{
    wpi_desc *desc = s.desc;
    // The header's own kinds mask decides here, independently of kGetRules.
    if ((h.kinds & bit(desc->kind)) == 0)
        return fail(desc, WPI_ERR_DESC_FIELD_ID);
    switch (h.id) {
    case 20:
        return put_int(s, h.out, desc->array_size);
    case 21:
        return put_ptr(s, desc->array_status);
    case 24:
        return put_ptr(s, desc->bind_offset);
    case 25:
        return put_int(s, h.out, desc->bind_type);
    case 34:
        return put_ptr(s, desc->rows_processed);
    case 1001:
        return put_int(s, h.out, desc->count);
    case 1099:
        // Reads 2 for an explicit descriptor and 1 for the rest.
        return put_int(s, h.out, desc->kind == WPI_DESC_EXPLICIT ? 2 : 1);
    case 10004:
        return put_int(s, h.out, desc->ind_bind_type);
    default: // 10007
        return put_ptr(s, desc->affect_rows);
    }
}

// The object fields of a column or parameter of an object type: an object
// descriptor with its own copy of the type, a new one each read (the
// caller's to free; what it does not free goes with the statement), or the
// class id of a class
// (its kind word: 4 a collection). A type the server did not describe has
// nothing to copy; a column of no object type, or of an array or record
// (no class), has no such field.
int16_t get_obj(const Sink &s, wpi_stmt *stmt, const dtype_info &t, int16_t field)
{
    if (wpi_dtype_is_obj(&t) == 0)
        return fail(s.desc, WPI_ERR_DESC_FIELD_ID);
    if (field == 10005) {
        const wpi_cls_desc *cls = wpi_cls_of(&t);
        if (cls == nullptr)
            return fail(s.desc,
                        wpi_is_cls_type(&t) ? WPI_ERR_OBJ_DESC_UNASSIGNED : WPI_ERR_DESC_FIELD_ID);
        // The kind word is written at 4 bytes, whatever the rule table lists.
        return put_int(s, Out::I32, cls->head.kind);
    }
    if (t.type_desc == nullptr)
        return fail(s.desc, WPI_ERR_OBJ_DESC_UNASSIGNED);
    wpi_objdesc *od = nullptr;
    // The lookup gets the descriptor's diagnostic area and adds nothing here on failure, so
    // whatever it records is the error the caller sees.
    if (wpi_get_field_obj_desc(&s.desc->diag, stmt->con, stmt, &t, &od) < 0)
        return WSQL_ERROR;
    return put_ptr(s, od);
}

// Whether the statement's rows carry a bookmark column, so that the row
// descriptor has a record 0.
bool ird_has_bookmark(const wpi_desc *desc)
{
    const wpi_stmt *stmt = owner_stmt(desc);
    return stmt != nullptr && stmt->attrs.use_bookmarks != 0;
}

int16_t get_desc_field(wpi_desc *desc, uint16_t record, int16_t field, void *value, int32_t buf_len,
                       int32_t *length)
{
    const int32_t kind = desc->kind;
    wpi_stmt *stmt = owner_stmt(desc);
    // A row descriptor answers nothing until its statement is described; this check comes before
    // the record range check.
    if (kind == WPI_DESC_IRD && !wpi_stmt_is_described(stmt))
        return fail(desc, WPI_ERR_ASSOC_NOT_PREPARED);
    // A record past the count is WSQL_NO_DATA with no diagnostic, for header fields too.
    if (record > desc->count)
        return WSQL_NO_DATA;
    // On a prepared statement, a parameter record past the count of the statement's current
    // application parameter descriptor is also no data.
    if (kind == WPI_DESC_IPD && stmt_is_prepared(stmt) == 1 && record > stmt->cur_apd->count)
        return WSQL_NO_DATA;
    const Sink s{desc, value, buf_len, length};
    // Header fields answer before the bookmark branch, so they work on record 0 whatever the kind.
    if (const HeaderRule *h = find_rule(kHeaderGet, field))
        return get_header(s, *h);
    if (record == 0) {
        // Record 0 exists only on application descriptors, and on row descriptors when bookmarks
        // are in use.
        if (kind == WPI_DESC_IPD || (kind == WPI_DESC_IRD && !ird_has_bookmark(desc)))
            return fail(desc, WPI_ERR_DESC_INDEX);
        const BookmarkRule *b = find_rule(kBookmarkGet, field);
        if (b == nullptr)
            return fail(desc, WPI_ERR_DESC_FIELD_ID);
        if (b->out == Out::Text)
            return put_text(s, "", Out::Text, false);
        // Field 1002 reads 12 on application descriptors and 17 elsewhere; the other bookmark
        // fields take the table's value.
        const int64_t v = b->id == 1002 && is_app(kind) ? 12 : b->value;
        return put_int(s, b->out, v);
    }
    const GetRule *rule = find_rule(kGetRules, field);
    if (rule == nullptr)
        return fail(desc, WPI_ERR_DESC_FIELD_ID);
    const Out w = kind == WPI_DESC_IRD ? rule->ird : kind == WPI_DESC_IPD ? rule->ipd : rule->app;
    if (w == Out::No)
        return fail(desc, WPI_ERR_DESC_FIELD_ID);
    if (w == Out::Empty) {
        if (length != nullptr)
            *length = 0;
        return WSQL_SUCCESS;
    }
    // Obj fields read the record's dtype; only row and parameter descriptors have Obj entries, so
    // the cast is one of those two.
    if (w == Out::Obj) {
        const dtype_info &t = kind == WPI_DESC_IRD ? wpi_ird_rec(desc, record)->col.dtype
                                                   : wpi_ipd_rec(desc, record)->col.dtype;
        return get_obj(s, stmt, t, field);
    }
    if (kind == WPI_DESC_IRD)
        return get_ird(s, stmt, wpi_ird_rec(desc, record), field, w);
    if (kind == WPI_DESC_IPD)
        return get_ipd(s, stmt, wpi_ipd_rec(desc, record), field, w);
    return get_app(s, wpi_ad_rec(desc, record), field, w);
}

// ---- Records
// -------------------------------------------------------------------------------------

int32_t check_rec_types(int16_t type, int16_t subcode, int16_t precision, int16_t scale)
{
    // Verbose 50 and 51 need a valid sub-code and a precision of at most 6. Types 9 and 16 need
    // scale ≤ precision ≤ 38 unless the scale is 129. For example, precision 10 with scale 12 is
    // refused.
    if (type == 50 || type == 51) {
        if (wpi_is_valid_datetime_interval_sub_type(type, subcode) == 0 || precision > 6)
            return WPI_ERR_DESC_INCONSISTENT;
    }
    if (type == 9 || type == 16) {
        // Scale 129 is the floating form of DEC: any precision of 1 to 126.
        if (scale == 129) {
            if (precision < 1 || precision > 126)
                return WPI_ERR_DESC_INCONSISTENT;
        } else if (scale > precision || precision > 38) {
            return WPI_ERR_DESC_INCONSISTENT;
        }
    }
    return WPI_CODE_OK;
}

void store_types(desc_type &d, int32_t kind, int16_t type, int16_t subcode, int16_t precision,
                 int16_t scale, int64_t length)
{
    // length goes only to octet_length here; set_desc_rec writes the parameter length itself.
    d.type = type;
    if (type == 50 || type == 51) {
        d.concise_type =
            static_cast<int16_t>(wpi_datetime_interval_2_concise_type(kind, type, subcode));
        d.datetime_interval_code = subcode;
    } else {
        d.concise_type = type;
        d.datetime_interval_code = 0;
    }
    d.precision = precision;
    d.scale = scale;
    d.octet_length = length;
}

int16_t set_desc_rec(wpi_desc *desc, uint16_t record, int16_t type, int16_t subcode, int64_t length,
                     int16_t precision, int16_t scale, void *data, int64_t *oct_len_ptr,
                     int64_t *ind_ptr)
{
    const int32_t kind = desc->kind;
    // A parameter descriptor has no record 0 and a row descriptor takes no records; both fail
    // before the types are checked.
    if (kind == WPI_DESC_IPD && record == 0)
        return fail(desc, WPI_ERR_DESC_INDEX);
    if (kind == WPI_DESC_IRD)
        return fail(desc, WPI_ERR_DESC_READONLY);
    int32_t code = check_rec_types(type, subcode, precision, scale);
    if (code < 0)
        return fail(desc, code);
    // Record 0 is the bookmark. Only WSQL_C_BINARY is taken, a null data pointer unbinds it, and
    // the count is never raised for it.
    if (record == 0) {
        if (type != WSQL_C_BINARY)
            return fail(desc, WPI_ERR_DESC_INCONSISTENT);
        bookmark_rec &b = desc->bookmark;
        if (data == nullptr) {
            wpi_init_bookmark(&b);
            return WSQL_SUCCESS;
        }
        b.bound = 1;
        b.buffer = data;
        b.buffer_len = length;
        b.ind = ind_ptr;
        b.oct_len = oct_len_ptr;
        return WSQL_SUCCESS;
    }
    // As with single fields, a record past the count raises the count first.
    if (record > desc->count) {
        code = wpi_set_desc_count(desc, record);
        if (code < 0)
            return fail(desc, code);
    }
    if (kind == WPI_DESC_IPD) {
        ipd_rec *rec = wpi_ipd_rec(desc, record);
        // Setting the whole record clears type_follows, as setting any single type field does.
        rec->type_follows = 0;
        store_types(rec->dtype_fields, kind, type, subcode, precision, scale, length);
        rec->dtype_fields.length = length;
        return WSQL_SUCCESS;
    }
    ad_rec *rec = wpi_ad_rec(desc, record);
    // On a row descriptor, a null data pointer resets the record instead of storing the types
    // given.
    if (kind == WPI_DESC_ARD && data == nullptr) {
        wpi_init_ad_rec(desc, rec);
        return WSQL_SUCCESS;
    }
    rec->bound = 1;
    store_types(rec->dtype, kind, type, subcode, precision, scale, length);
    rec->data_ptr = data;
    rec->oct_len_ptr = oct_len_ptr;
    rec->ind_ptr = ind_ptr;
    return WSQL_SUCCESS;
}

// A name into the caller's buffer for wpi_get_desc_rec: cut at whole
// characters with 70004; the length reported is the name's full length.
int16_t put_rec_name(wpi_desc *desc, const char *name, bool lower, uint8_t *buf, int16_t buf_len,
                     int16_t *name_len)
{
    // A null buffer reports only the length, never a warning. A non-empty name warns when its
    // length reaches buf_len, and any negative buf_len warns. An empty name in a 0-byte buffer is
    // success.
    const auto len = static_cast<int64_t>(strlen(name));
    if (name_len != nullptr)
        *name_len = static_cast<int16_t>(len);
    if (buf == nullptr)
        return WSQL_SUCCESS;
    if (buf_len > 0) {
        const wpi_con *con = wpi_desc_con(desc);
        int32_t res = 0;
        char *out = reinterpret_cast<char *>(buf);
        wpi_strcpy_n_chars(out, buf_len, name, len, 0, con->local_code, 1, &res, nullptr, nullptr);
        if (lower)
            wpi_lower_case(con, out);
    }
    if (len >= buf_len && (len > 0 || buf_len < 0)) {
        wpi_desc_add_err(desc, kTextCut);
        return WSQL_SUCCESS_WITH_INFO;
    }
    return WSQL_SUCCESS;
}

template <class T> void put(T *out, T v)
{
    if (out != nullptr)
        *out = v;
}

int16_t get_desc_rec(wpi_desc *desc, uint16_t record, uint8_t *name, int16_t buf_len,
                     int16_t *name_len, int16_t *type, int16_t *subcode, int64_t *length,
                     int16_t *precision, int16_t *scale, int16_t *nullable)
{
    const int32_t kind = desc->kind;
    // A record past the count is WSQL_NO_DATA with nothing written.
    if (record > desc->count)
        return WSQL_NO_DATA;
    if (record == 0) {
        if (kind == WPI_DESC_IPD || (kind == WPI_DESC_IRD && !ird_has_bookmark(desc)))
            return fail(desc, WPI_ERR_DESC_INDEX);
        const int16_t r = put_rec_name(desc, "", false, name, buf_len, name_len);
        // Bookmark type 12 on application descriptors and 17 otherwise; length and precision are
        // both kBookmarkLen, and the name is empty.
        put<int16_t>(type, is_app(kind) ? 12 : 17);
        put<int16_t>(subcode, 0);
        put<int64_t>(length, kBookmarkLen);
        put<int16_t>(precision, static_cast<int16_t>(kBookmarkLen));
        put<int16_t>(scale, 0);
        put<int16_t>(nullable, 0);
        return r;
    }
    const wpi_con *con = wpi_desc_con(desc);
    const bool lower = con->tcname_lower == 1;
    if (kind == WPI_DESC_IRD) {
        const ird_rec *rec = wpi_ird_rec(desc, record);
        desc_type d{};
        // The row record's values come from its dtype under the connection's settings, as in
        // col_attr and get_ird.
        wpi_dtype_2_desc_type(&rec->col.dtype, &d, con->dec2doub, con->vchr_mxsz);
        const int16_t r = put_rec_name(desc, rec->col.name, lower, name, buf_len, name_len);
        put(type, d.type);
        put(subcode, d.datetime_interval_code);
        put(length, d.octet_length);
        put(precision, d.precision);
        put(scale, d.scale);
        put(nullable, rec->col.nullable);
        return r;
    }
    if (kind == WPI_DESC_IPD) {
        const ipd_rec *rec = wpi_ipd_rec(desc, record);
        const desc_type &d = rec->dtype_fields;
        const int16_t r = put_rec_name(desc, rec->col.name, lower, name, buf_len, name_len);
        put(type, d.type);
        put(subcode, d.datetime_interval_code);
        put(length, d.octet_length);
        put(precision, d.precision);
        put(scale, d.scale);
        // Parameter records always report nullable 1, whatever the record holds.
        put<int16_t>(nullable, 1);
        return r;
    }
    const ad_rec *rec = wpi_ad_rec(desc, record);
    const desc_type &d = rec->dtype;
    // Application records have no name, so the empty name is reported, and nullable is never
    // written for them.
    const int16_t r = put_rec_name(desc, "", false, name, buf_len, name_len);
    put(type, d.type);
    put(subcode, d.datetime_interval_code);
    put(length, d.octet_length);
    put(precision, d.precision);
    put(scale, d.scale);
    return r;
}

} // namespace

WV_EXPORT int16_t wpi_set_desc_field(dhdesc h, uint16_t record, int16_t field, void *value,
                                     int32_t length)
{
    return wpi_entry<wpi_desc, WPI_CALL>(
        "wpi_set_desc_field", h,
        wpi_args(record, wpi_arg::named(field, wpi_trc_get_desc_field_id), value, length),
        [&](wpi_desc *desc) { return set_desc_field(desc, record, field, value, length); });
}

WV_EXPORT int16_t wpi_get_desc_field(dhdesc h, uint16_t record, int16_t field, void *value,
                                     int32_t buf_len, int32_t *length)
{
    return wpi_entry<wpi_desc, WPI_CALL>(
        "wpi_get_desc_field", h,
        wpi_args(record, wpi_arg::named(field, wpi_trc_get_desc_field_id), value, buf_len, length),
        [&](wpi_desc *desc) {
            return get_desc_field(desc, record, field, value, buf_len, length);
        });
}

WV_EXPORT int16_t wpi_set_desc_rec(dhdesc h, uint16_t record, int16_t type, int16_t subcode,
                                   int64_t length, int16_t precision, int16_t scale, void *data,
                                   int64_t *oct_len_ptr, int64_t *ind_ptr)
{
    return wpi_entry<wpi_desc, WPI_CALL>(
        "wpi_set_desc_rec", h,
        wpi_args(record, type, subcode, length, precision, scale, data, wpi_arg::at(oct_len_ptr),
                 wpi_arg::at(ind_ptr)),
        [&](wpi_desc *desc) {
            // All checks and the count change happen in set_desc_rec, in the order described
            // there.
            return set_desc_rec(desc, record, type, subcode, length, precision, scale, data,
                                oct_len_ptr, ind_ptr);
        });
}

WV_EXPORT int16_t wpi_get_desc_rec(dhdesc h, uint16_t record, uint8_t *name, int16_t buf_len,
                                   int16_t *name_len, int16_t *type, int16_t *subcode,
                                   int64_t *length, int16_t *precision, int16_t *scale,
                                   int16_t *nullable)
{
    return wpi_entry<wpi_desc, WPI_CALL>(
        "wpi_get_desc_rec", h,
        wpi_args(record, wpi_arg::out_text{name, buf_len}, buf_len, name_len, type, subcode, length,
                 precision, scale, nullable),
        [&](wpi_desc *desc) {
            return get_desc_rec(desc, record, name, buf_len, name_len, type, subcode, length,
                                precision, scale, nullable);
        });
}
