// Parameter binding: which APD and IPD fields a binding writes, the
// accepted SQL types with their sizes and digits, the server type a bound
// parameter travels as, and the check of the bindings before an execute.
#include "wpi/stmt/bind_param.h"

#include "wpi/wire/conn_int.h"
#include "wpi/core/desc.h"
#include "wpi/core/diag.h"
#include "wpi/stmt/exec.h"
#include "wpi/core/obj.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/core/wpi_trc.h"
#include "wpi/core/wpi_trc_args.h"
#include "wv/wpi.h"

namespace
{

// SQL type codes of a binding.
enum : int16_t {
    kChar = 1,
    kVarchar = 2,
    kBit = 3,
    kTinyint = 5,
    kSmallint = 6,
    kInt = 7,
    kBigint = 8,
    kDec = 9,
    kFloat = 10,
    kDouble = 11,
    kBlob = 12,
    kBoolean = 13,
    kDate = 14,
    kTime = 15,
    kTimestamp = 16,
    kBinary = 17,
    kVarbinary = 18,
    kClob = 19,
    kTimeTz = 22,
    kTimestampTz = 23,
    kClass = 24,
    kRecord = 25,
    kArray = 26,
    kSarray = 27,
    kRowid = 28,
    kUnknown = 54,
    // Interval SQL types span 100 through 112; ivl_qualifier indexes its table by t - kIvlFirst,
    // so its 13 entries cover exactly that range.
    kIvlFirst = 100,
    kIvlSecond = 105,
    kIvlDaySecond = 109,
    kIvlHourSecond = 111,
    kIvlMinuteSecond = 112,
    kIvlLast = 112,
    kRset = 119,
    kBfile = 1000,
};

constexpr int16_t kParamInput = 1;
constexpr int16_t kParamInOut = 2;
constexpr int16_t kParamOutput = 4;
constexpr int16_t kParamInOutStream = 8;
constexpr int16_t kParamOutStream = 16;
constexpr int16_t kCLobHandle = 999;
// kMaxCharSize caps the size of character and binary types; kVarMinSize is the smallest size a
// VARCHAR or VARBINARY binding is sent with.
constexpr uint64_t kMaxCharSize = 32767;
constexpr uint64_t kVarMinSize = 8188;
constexpr uint64_t kDecMax = 38;
constexpr uint64_t kDecFloatMax = 126;
// A digits value of 129 marks a decimal-float binding, whose size may reach 126 instead of 38.
constexpr int16_t kDecFloatDigits = 129;

// The server parameter mode of an application direction; -1 for none.
int16_t mode_of(int16_t direction)
{
    // Input maps to 0, both in-out kinds to 2, both output kinds to 1. Any other value, including
    // a sum of flags such as 3, gives -1 and is refused.
    switch (direction) {
    case kParamInput:
        return 0;
    case kParamInOut:
    case kParamInOutStream:
        return 2;
    case kParamOutput:
    case kParamOutStream:
        return 1;
    default:
        return -1;
    }
}

bool has_fraction(int16_t t)
{
    return t == kTime || t == kTimestamp || t == kTimeTz || t == kTimestampTz || t == kIvlSecond ||
           t == kIvlDaySecond || t == kIvlHourSecond || t == kIvlMinuteSecond;
}

bool is_dt_or_ivl_ctype(int16_t c)
{
    // C types 13 to 15 and 17 to 29; both bind_param_inner and the IPD fill use this test to
    // decide when an interval code is recorded.
    return (c >= 13 && c <= 15) || (c >= 17 && c <= 29);
}

// The qualifier of an interval SQL type in the interval type word.
int32_t ivl_qualifier(int16_t t)
{
    // The caller must keep t inside 100..112; for example kIvlSecond (105) reads q[5] = 12.
    static const int32_t q[] = {0, 2, 3, 7, 10, 12, 1, 4, 5, 6, 8, 9, 11};
    return q[t - kIvlFirst];
}

} // namespace

// May rewrite size and digits in place and returns 70000 or a negative error. For example, CHAR
// with size 0 stays 0 at message version 20 and becomes 1 below it, and a size of 40000 is cut to
// 32767.
int32_t wpi_is_valid_d_type(const wpi_con *con, int16_t sql_type, uint64_t *size, int16_t *digits)
{
    const uint16_t level = con->msg_version;
    switch (sql_type) {
    case kChar:
    case kVarchar:
    case kBinary:
    case kVarbinary:
        if (*size == 0 && !(sql_type == kChar && level >= 20))
            *size = 1;
        if (*size > kMaxCharSize)
            *size = kMaxCharSize;
        return 70000;
    case kDec:
        // Decimal float only bounds the size. Otherwise the precision must be at most 38 and the
        // scale between 0 and the precision, so size 10 with digits 12 is refused.
        if (*digits == kDecFloatDigits)
            return *size <= kDecFloatMax ? 70000 : WPI_ERR_PRECISION_SCALE;
        if (*size > kDecMax || *digits < 0 || static_cast<uint64_t>(*digits) > *size)
            return WPI_ERR_PRECISION_SCALE;
        return 70000;
    case kTime:
    case kTimeTz:
    case kIvlSecond:
    case kIvlDaySecond:
    case kIvlHourSecond:
    case kIvlMinuteSecond:
        // The unsigned cast turns a negative digits value into a large one that fails: -1 becomes
        // 65535, which is above 6.
        return static_cast<uint16_t>(*digits) <= 6 ? 70000 : WPI_ERR_PRECISION_SCALE;
    case kTimestamp:
    case kTimestampTz: {
        const int32_t compat = con->env->env_flag;
        // With env_flag 7 or 8 and message version 7 or lower, digits is forced to 6 whatever was
        // passed. Otherwise the limit is 6 at those versions and 9 above them.
        if ((compat == 7 || compat == 8) && level <= 7) {
            *digits = 6;
            return 70000;
        }
        if (*digits < 0 || *digits > (level <= 7 ? 6 : 9))
            return WPI_ERR_PRECISION_SCALE;
        return 70000;
    }
    case kBit:
    case kTinyint:
    case kSmallint:
    case kInt:
    case kBigint:
    case kFloat:
    case kDouble:
    case kBlob:
    case kBoolean:
    case kDate:
    case kClob:
    case kClass:
    case kRecord:
    case kArray:
    case kSarray:
    case kRowid:
    case kRset:
    case kBfile:
        return 70000;
    default:
        // Interval types not caught by the seconds cases above pass without any digits check.
        if (sql_type >= kIvlFirst && sql_type <= kIvlLast)
            return 70000;
        return WPI_ERR_INVALID_DB_TYPE;
    }
}

// fe selects the field-encryption APD and IPD pair instead of the application's. The checks run
// before any descriptor grows, so a refused binding changes nothing. The size and digits stored
// are the values after wpi_is_valid_d_type has adjusted them.
int32_t wpi_bind_param_inner(wpi_stmt *stmt, uint16_t number, int16_t direction, int16_t ctype,
                             int16_t sql_type, uint64_t size, int16_t digits, void *data,
                             int64_t buffer_len, int64_t *len_ind, int64_t *ret_len, int32_t fe)
{
    auto fail = [&](int32_t code) {
        wpi_stmt_add_err(stmt, code);
        return WSQL_ERROR;
    };
    // Parameter numbers start at 1.
    if (number == 0)
        return fail(WPI_ERR_DESC_INDEX);
    if (mode_of(direction) == -1)
        return fail(WPI_ERR_PARAM_BIND_TYPE);
    // A non-output parameter needs data or an indicator. An output one may have null data only
    // when buffer_len is 0 or the C type has a fixed length.
    if (direction != kParamOutput) {
        if (data == nullptr && len_ind == nullptr)
            return fail(WPI_ERR_INVALID_ARG);
    } else if (data == nullptr && buffer_len > 0 && wpi_ctype_is_fix_len(ctype) == 0) {
        return fail(WPI_ERR_INVALID_ARG);
    }
    wpi_con *con = stmt->con;
    int32_t rc = wpi_is_valid_d_type(con, sql_type, &size, &digits);
    if (rc < 0)
        return fail(rc);
    if (buffer_len < 0)
        return fail(WPI_ERR_BUFFER_LEN);
    // The CLOB-handle C type can bind only to CLOB or BLOB.
    if (ctype == kCLobHandle && sql_type != kClob && sql_type != kBlob)
        return fail(WPI_ERR_INVALID_DB_TYPE);

    wpi_desc *apd = fe != 0 ? &stmt->fe_apd : stmt->cur_apd;
    wpi_desc *ipd = fe != 0 ? &stmt->fe_ipd : &stmt->ipd;
    uint32_t ipd_no = number;
    // A described statement holds the marker's IPD record where the
    // server's description put it: an encrypted column's in the
    // field-encryption IPD, and either kind numbered among all markers.
    wpi_param_ref p{};
    // When the marker is found with an IPD record, the binding writes there, and that record may
    // be in the other IPD than fe alone would pick.
    if (con->fe_mode == 1 && wpi_param_bound_as(stmt, number, fe != 0, &p) && p.ir != nullptr) {
        ipd = p.fe ? &stmt->fe_ipd : &stmt->ipd;
        ipd_no = p.ipd_no;
    }
    rc = wpi_desc_grow_to(apd, number);
    if (rc >= 0)
        rc = wpi_desc_grow_to(ipd, ipd_no);
    if (rc < 0)
        return fail(rc);
    ad_rec *ar = wpi_ad_rec(apd, number);
    ipd_rec *ir = wpi_ipd_rec(ipd, ipd_no);

    // The conversion context: text of WSQL_C_CHAR is measured by the
    // caller's length and never needs its terminator.
    ar->zone.nul_term = ctype == WSQL_C_CHAR ? 0 : 1;
    ar->zone.local_code = ctype == WSQL_C_WCHAR ? 12 : con->local_code;
    ar->text_code = ar->zone.local_code;
    ar->zone.cnvt = &con->cnvt_info;
    ar->zone.client_tz = con->time_zone;
    ar->zone.server_tz = con->svr_time_zone;

    // Both character C types are stored as NCHAR. The verbose type is 51 for C types 17 to 29 and
    // 50 for 13 to 15, and only those ranges get an interval subcode.
    const int16_t stored = ctype == WSQL_C_CHAR || ctype == WSQL_C_WCHAR ? WSQL_C_NCHAR : ctype;
    int16_t sub = 0;
    int16_t verbose = stored;
    if (ctype >= 17 && ctype <= 29)
        verbose = 51;
    else if (ctype >= 13 && ctype <= 15)
        verbose = 50;
    if (is_dt_or_ivl_ctype(ctype))
        sub = static_cast<int16_t>(wpi_get_interval_code_from_ctype(ctype));
    ar->dtype.concise_type = stored;
    ar->dtype.type = verbose;
    ar->dtype.datetime_interval_code = sub;

    // The prepare reply of this library carries no parameter mode, so a
    // described record's mode is only the initial 0; keeping it for a
    // server-prepared statement would refuse every output parameter of a
    // procedure call at the check below. The direction decides.
    ir->direction = direction;
    ir->col.param_mode = mode_of(direction);
    ar->data_ptr = data;
    ar->dtype.octet_length = buffer_len;
    ar->ind_ptr = len_ind;
    ar->oct_len_ptr = len_ind;
    ar->ret_len_ptr = ret_len;

    desc_type &it = ir->dtype_fields;
    int16_t t = sql_type;
    // compatible_mode is not set in this function, so it is whatever the record already held. In
    // that mode CHAR becomes size 0 at message version 20 or later and VARCHAR below it, and
    // BINARY becomes VARBINARY.
    if (ar->zone.compatible_mode == 1) {
        if (t == kChar) {
            if (con->msg_version >= 20) {
                size = 0;
            } else {
                t = kVarchar;
            }
        } else if (t == kBinary) {
            t = kVarbinary;
        }
    }
    // For example, a size of 100 is sent as 8188, while 9000 is kept; this runs after the
    // CHAR-to-VARCHAR rewrite, so that rewrite is covered too.
    if (t == kVarchar || t == kVarbinary) {
        if (size < kVarMinSize)
            size = kVarMinSize;
    }
    it.octet_length = buffer_len;
    if (t == kBfile) {
        it.type = it.concise_type = kBfile;
        it.length = 512;
        it.precision = 512;
        it.scale = 6;
    } else {
        it.type = it.concise_type = t;
        // Numeric types take precision from size and scale from digits. Fractional-second types
        // use digits for both. Everything else copies size into length and, cut to int16, into
        // precision.
        if (t == kDec || t == kFloat || t == kDouble) {
            it.precision = static_cast<int16_t>(size);
            it.scale = digits;
        } else if (has_fraction(t)) {
            it.length = static_cast<int64_t>(size);
            it.precision = digits;
            it.scale = digits;
        } else {
            it.length = static_cast<int64_t>(size);
            it.precision = static_cast<int16_t>(size);
            it.scale = digits;
        }
    }
    if (is_dt_or_ivl_ctype(ctype))
        it.datetime_interval_code = sub;
    // bound is set last, after every field has been written.
    ir->type_follows = 0;
    ar->bound = 1;
    return WSQL_SUCCESS;
}

// Maps the IPD's concise type to the wire type, length and scale. TINYINT and BIGINT send length 0
// and leave the scale already in out. An unknown type returns 70000 with only type_desc and
// char_length cleared.
int32_t wpi_set_dtype_info(dtype_info *out, const ad_rec *apd_rec, const ipd_rec *ipd)
{
    const desc_type &d = ipd->dtype_fields;
    const int32_t s = static_cast<int32_t>(d.length);
    const int32_t p = d.precision;
    const int32_t l = d.datetime_interval_precision;
    out->type_desc = nullptr;
    out->char_length = 0;
    auto set = [&](int32_t type, int32_t length, int32_t scale) {
        out->type = type;
        out->length = length;
        out->scale = scale;
        return 70000;
    };
    const int16_t t = d.concise_type;
    switch (t) {
    case kChar:
        return set(0, s, 0);
    case kVarchar:
        return set(2, s, 0);
    case kBit:
        return set(3, 1, 0);
    case kTinyint:
        return set(5, 0, out->scale);
    case kSmallint:
        return set(6, 2, 0);
    case kInt:
        return set(7, 4, 0);
    case kBigint:
        return set(8, 0, out->scale);
    case kDec:
        return set(9, p, d.scale);
    case kFloat:
        return set(10, 4, 0);
    case kDouble:
        return set(11, 8, 0);
    case kBlob:
        return set(12, 2147483647, 0);
    case kBoolean:
        return set(13, 1, 0);
    case kDate:
        return set(14, 3, 0);
    case kTime:
        return set(15, 5, p);
    case kTimestamp:
        // Precision above 6 selects a wider wire type: p = 9 gives (26, 9, 9), and p = 6 gives
        // (16, 8, 6).
        return p > 6 ? set(26, 9, p) : set(16, 8, p);
    case kBinary:
        return set(17, s, 0);
    case kVarbinary:
        return set(18, s, 0);
    case kClob:
        return set(19, 2147483647, 0);
    case kTimeTz:
        return set(22, 7, p);
    case kTimestampTz:
        return p > 6 ? set(27, 11, p) : set(23, 10, p);
    case kClass:
    case kRecord:
    case kArray:
    case kSarray: {
        // The class is the type of the object descriptor the application
        // set in the APD record. One of another kind than the SQL type is
        // refused too: the server would read the value by a tree it is not.
        const auto *d =
            apd_rec != nullptr ? static_cast<const wpi_objdesc *>(apd_rec->obj_desc) : nullptr;
        // Object types need the APD record's obj_desc to be a valid object-descriptor handle whose
        // type carries a type_desc.
        if (d == nullptr || hhead_magic_valid(d, WPI_HANDLE_OBJDESC) == 0 || d->type == nullptr)
            return WPI_ERR_OBJ_DESC_UNASSIGNED;
        const int32_t code = t == kClass    ? WPI_TYPE_CLASS
                             : t == kRecord ? WPI_TYPE_RECORD
                             : t == kArray  ? WPI_TYPE_ARRAY
                                            : WPI_TYPE_SARRAY;
        if (d->type->type != code || d->type->type_desc == nullptr)
            return WPI_ERR_OBJ_DESC_UNASSIGNED;
        set(code, s, 0);
        out->type_desc = d->type->type_desc;
        return 70000;
    }
    case kRowid:
        return set(28, 12, 0);
    case kUnknown:
        return set(54, 32767, 0);
    case kRset:
        return set(120, s, 0);
    case kBfile:
        return set(2, 512, 6);
    default:
        break;
    }
    if (t >= kIvlFirst && t <= kIvlLast) {
        // Types 100, 101 and 106 travel as 20 with length 12, the others as 21 with length 24. The
        // scale word is qualifier << 8 | leading precision << 4, plus the fraction for seconds
        // types: kIvlSecond with l = 2 and p = 6 gives 3072 + 32 + 6 = 3110.
        const bool ym = t == 100 || t == 101 || t == 106;
        int32_t word = (ivl_qualifier(t) << 8) | (l << 4);
        if (has_fraction(t))
            word |= p;
        return set(ym ? 20 : 21, ym ? 12 : 24, word);
    }
    return 70000;
}

zone_info wpi_param_zone(const wpi_stmt *stmt, const ad_rec *ar)
{
    zone_info zone = ar->zone;
    // Returns a copy, so the APD record's own zone is never changed; adjust_obj is 1 only when the
    // statement attribute is exactly 1.
    zone.adjust_obj = stmt->attrs.flag_87654 == 1 ? 1 : 0;
    return zone;
}

// Only a mode of -1 is filled from the direction; a mode already set is kept.
int32_t wpi_bind_params_fix(ipd_rec *rec)
{
    if (rec->col.param_mode == -1)
        rec->col.param_mode = mode_of(rec->direction);
    return 0;
}

namespace
{

// Each parameter's record pair as the request builder takes it: 0, or the
// code of the first that cannot be sent.
int32_t check_params(wpi_stmt *stmt)
{
    wpi_param_walk w{};
    wpi_param_ref p{};
    while (wpi_param_next(stmt, &w, &p)) {
        ipd_rec *ir = p.ir;
        if (ir == nullptr)
            return WPI_ERR_PARAM_COUNT;
        wpi_bind_params_fix(ir);
        // Undescribed records and output-mode records are skipped without looking at their APD.
        if (ir->described != 1 || ir->col.param_mode == 1)
            continue;
        // The prepare reply of this library carries no parameter mode: a
        // described record keeps the initial 0, and its IPD direction is
        // what the request builder sends. An output direction there is an
        // output parameter; only a mode that says input-output contradicts
        // an output binding.
        const bool out_dir = ir->direction == kParamOutput || ir->direction == kParamOutStream;
        if (out_dir && ir->col.param_mode == 0)
            continue;
        // The APD record is looked up only when its number lies within the APD count. A missing or
        // unbound record is a count error even for output.
        const ad_rec *ar = p.apd_no <= p.apd->count ? wpi_ad_rec(p.apd, p.apd_no) : nullptr;
        if (ar == nullptr || ar->bound != 1)
            return WPI_ERR_PARAM_COUNT;
        // What reaches here is an output direction with a mode other than 0 or 1, so it is refused
        // as a bind-type error.
        if (out_dir)
            return WPI_ERR_PARAM_BIND_TYPE;
    }
    return 0;
}

} // namespace

int32_t wpi_check_bind_params(wpi_stmt *stmt)
{
    // Records the first failing code on the statement and returns WSQL_ERROR; a clean walk returns
    // 0.
    const int32_t rc = check_params(stmt);
    if (rc < 0) {
        wpi_stmt_add_err(stmt, rc);
        return WSQL_ERROR;
    }
    return 0;
}

namespace
{

int16_t bind_call(const char *name, dhstmt h, uint16_t number, int16_t direction, int16_t ctype,
                  int16_t sql_type, uint64_t size, int16_t digits, void *data, int64_t buffer_len,
                  int64_t *len_ind, int64_t *ret_len, bool with_ret_len)
{
    // ret_len is added to the trace only when with_ret_len is set, so wpi_bind_param traces one
    // argument fewer than wpi_bind_param2.
    auto args = wpi_args(number, wpi_arg::named(direction, wpi_trc_get_param_type),
                         wpi_arg::named(ctype, wpi_trc_get_c_type),
                         wpi_arg::named(sql_type, wpi_trc_get_d_type), size, digits, data,
                         buffer_len, wpi_arg::at(len_ind), [&](wpi_trc_args &a) {
                             if (with_ret_len)
                                 wpi_trc_put(a, wpi_arg::at(ret_len));
                         });
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(name, h, args, [&](wpi_stmt *stmt) {
        // fe is always 0 here, so the exported calls bind through the application's descriptors.
        return wpi_bind_param_inner(stmt, number, direction, ctype, sql_type, size, digits, data,
                                    buffer_len, len_ind, ret_len, 0);
    });
}

} // namespace

WV_EXPORT int16_t wpi_bind_param(dhstmt h, uint16_t number, int16_t direction, int16_t ctype,
                                 int16_t sql_type, uint64_t size, int16_t digits, void *data,
                                 int64_t buffer_len, int64_t *len_ind)
{
    return bind_call("wpi_bind_param", h, number, direction, ctype, sql_type, size, digits, data,
                     buffer_len, len_ind, nullptr, false);
}

WV_EXPORT int16_t wpi_bind_param2(dhstmt h, uint16_t number, int16_t direction, int16_t ctype,
                                  int16_t sql_type, uint64_t size, int16_t digits, void *data,
                                  int64_t buffer_len, int64_t *len_ind, int64_t *ret_len)
{
    return bind_call("wpi_bind_param2", h, number, direction, ctype, sql_type, size, digits, data,
                     buffer_len, len_ind, ret_len, true);
}

WV_EXPORT int16_t wpi_unbind_params(dhstmt h)
{
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        "wpi_unbind_params", h, wpi_no_args, [&](wpi_stmt *stmt) {
            wpi_reset_desc(stmt->cur_apd);
            // The IPD reset takes the connection's dec2doub and vchr_mxsz values.
            wpi_reset_ipd_for_unbind(&stmt->ipd, stmt->con->dec2doub, stmt->con->vchr_mxsz);
            return WSQL_SUCCESS;
        });
}

// Starts from the IPD's stored wire type. desc_state 1 keeps it, and a bound APD record rebuilds
// it from the IPD fields. desc_state 2 also keeps it; in any other case the parameter is sent as
// type 2 with length 8188.
int32_t wpi_param_send_type(const ipd_rec *ipd, const ad_rec *apd_rec, dtype_info *out)
{
    *out = ipd->col.dtype;
    if (ipd->col.desc_state == 1)
        return 70000;
    if (apd_rec != nullptr && apd_rec->bound == 1)
        return wpi_set_dtype_info(out, apd_rec, ipd);
    if (ipd->col.desc_state == 2)
        return 70000;
    out->type = 2;
    out->length = kVarMinSize;
    out->scale = 0;
    out->type_desc = nullptr;
    out->char_length = 0;
    return 70000;
}
