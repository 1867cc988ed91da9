// Parameter binding: the binding calls' body, the server type of a bound
// parameter and the check of the bindings before an execute.
#pragma once

#include <stdint.h>

#include "wpi/core/wpi_pub.h"

struct wpi_con;
struct wpi_stmt;
struct ipd_rec;

// fe 1 binds into the statement's field-encryption pair. 0, or -1 with one
// record.
int32_t wpi_bind_param_inner(wpi_stmt *stmt, uint16_t number, int16_t direction, int16_t ctype,
                             int16_t sql_type, uint64_t size, int16_t digits, void *data,
                             int64_t buffer_len, int64_t *len_ind, int64_t *ret_len, int32_t fe);

// 70000, WPI_ERR_INVALID_DB_TYPE (type not accepted) or WPI_ERR_PRECISION_SCALE; size and digits
// may change.
int32_t wpi_is_valid_d_type(const wpi_con *con, int16_t sql_type, uint64_t *size, int16_t *digits);

// The server type of a parameter from its IPD record (and APD record for
// the object types): 70000, or WPI_ERR_OBJ_DESC_UNASSIGNED.
int32_t wpi_set_dtype_info(dtype_info *out, const ad_rec *apd_rec, const ipd_rec *ipd);

// The type a parameter goes to the server in: the one the server described
// (description state 1), else the one the binding gives (an object type's
// tree borrowed from the APD record's object descriptor), else the record's
// own when the server left it open (state 2), else VARCHAR(8188). 70000 or
// the code of wpi_set_dtype_info.
int32_t wpi_param_send_type(const ipd_rec *ipd, const ad_rec *apd_rec, dtype_info *out);

// The conversion context of a parameter value bound in ar: the record's
// own, with the statement's choice (attribute 87654) whether object data
// held in a BLOB whose description differs may be taken once adjusted.
zone_info wpi_param_zone(const wpi_stmt *stmt, const ad_rec *ar);

// Fills a server parameter mode that is still unknown (-1) from the
// application's direction.
int32_t wpi_bind_params_fix(ipd_rec *rec);

// Every parameter the statement has is bound in a usable way: 0, or -1
// with one record (WPI_ERR_PARAM_COUNT unbound, WPI_ERR_PARAM_BIND_TYPE an input bound as output).
int32_t wpi_check_bind_params(wpi_stmt *stmt);
