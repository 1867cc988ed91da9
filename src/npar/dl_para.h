// The server parameters and cluster facts that the data layer reads, through
// one reader: until the parameter store answers, the reader gives the
// store's defaults; a test may put its own reader in for a while.
#pragma once

#include <stdint.h>

#include "wv/wv_base.h"

namespace wv::dl
{

// Row indexes of the parameter table.
enum Para : int32_t {
    PARA_COMPATIBLE_MODE = 508,
    PARA_ORA_DATE_FMT = 509,
    PARA_MY_STRICT_TABLES = 543,
    PARA_NUMBER_MODE = 546,
    // The packers' marker check of integer columns reads these two.
    PARA_CAST_VARCHAR_MODE = 521,
    PARA_CHAR_FIX_STORAGE = 641,
    PARA_CAST_DIGIT_MODE = 796,
    PARA_GLOBAL_STR_CASE_SENSITIVE = 621,
    PARA_GLOBAL_CHARSET = 635,
    PARA_LENGTH_IN_CHAR = 651,
    PARA_WPC_MODE = 720,
    PARA_CHAR_CHECK_INTEGRATED = 1009,
    // The batch sorts' switches.
    PARA_SORT_FLAG = 41,
    PARA_SORT_OPT_SIZE = 72,
    // The type algebra's settings.
    PARA_BINARY_TO_LOB_FLAG = 525,
    PARA_BLANK_PAD_MODE = 634,
    PARA_CASE_TYPE_MODE = 1051,
    PARA_CLOB_MAX_CALC_LEN = 1036,
    PARA_CMP_AS_DECIMAL = 520,
    PARA_DEC_BIN_CVT_MODE = 965,
    PARA_JSON_MODE = 510,
    PARA_RECORD_COMPARE_MODE = 967,
    PARA_SPACE_COMPARE_MODE = 540,
    PARA_FLOAT_MODE = 872,
    // Limits of composite values.
    PARA_VM_STACK_SIZE = 59,
    PARA_NTYPE_MAX_OBJ_NUM = 355,
    // The bind-data history's budget per item, kilobytes.
    PARA_BP_ITEM_MAXSIZE = 837,
};

// (session or null, row index): the parameter's current value.
using ParaReader = int32_t (*)(sess_ctx *ctx, int32_t index);

// The value the current reader gives.
int32_t para_get(sess_ctx *ctx, int32_t index);
// The defaults, the reader in force when nobody set one.
int32_t para_default(sess_ctx *ctx, int32_t index);
// Puts reader in force (null: the defaults again); the previous one.
ParaReader para_set_reader(ParaReader reader);

// What the batch sorts ask of the parameter module besides values: the
// session's own copy of a parameter, whether the worker's stack is used up,
// and whether the session runs a new parallel query. Until the module puts
// its answers in, the copy is the value in force, the stack is measured here
// and no query is parallel.
struct HostSeam {
    int32_t (*sess_value)(sess_ctx *ctx, int32_t index);
    int32_t (*stack_exhausted)(sess_ctx *ctx);
    int32_t (*new_lpq)(sess_ctx *ctx);
};
const HostSeam &host_seam();
// Puts seam in force (null: the defaults again); the previous one.
const HostSeam *host_seam_set(const HostSeam *seam);
// The default stack answer: 1 when less than a safety margin is left of the
// calling thread's stack.
int32_t stack_exhausted_default(sess_ctx *ctx);

// Derived answers, as the parameter store defines them.
bool ini_is_mysql_illegal_varchar_cast_digit();
bool ini_enable_oracle_date_fmt();
int32_t ini_get_wpc_mode();
bool is_wpc_sys();
// How an incomplete trailing character is treated: 0 kept, 1 cut, 2 error.
int32_t ini_mbstr_get_incmp_flag(sess_ctx *ctx);
// This instance's site number as the cluster configuration answers it, in
// 16 bits; 0xffff without a cluster configuration or before the
// configuration module put its answer in.
uint16_t mpp_cfg_get_self_seqno();

// (): this instance's site number, negative without one.
using SiteReader = int32_t (*)();
// Puts reader in force (null: no site number); the previous one.
SiteReader site_set_reader(SiteReader reader);

} // namespace wv::dl
