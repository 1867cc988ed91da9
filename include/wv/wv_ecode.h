/*
 * Error codes of the catalogue that runtime functions return. Runtime
 * utilities return these to their caller; the caller decides whether to push
 * them on a session's error stack.
 */
#ifndef WV_ECODE_H
#define WV_ECODE_H

#define EC_SUCCESS 0
#define EC_FAIL (-1)
#define EC_DB_VERSION_MISMATCH (-109)
#define EC_OUT_OF_MEMORY (-503)
#define EC_INTERNAL_ERROR (-543)
#define EC_SUSPENDED (-1513)
#define EC_CODEPAGE_NOT_SUPPORTED (-2011)
#define EC_PWD_SAME_AS_LOGIN (-2160)
#define EC_INVALID_FILE_NAME (-2402)
#define EC_PWD_COMPLEXITY (-2502)
#define EC_PWD_LEN_INVALID (-2504)
#define EC_INVALID_PROC_PARAM (-3503)
#define EC_ELOG_ERR_MAX (-3878)
#define EC_COMPRESS_DATA_ERROR (-4751)
#define EC_COMPRESS_INIT_FAIL (-4752)
#define EC_COMPRESS_DEINIT_FAIL (-4753)
#define EC_ZLIB_VERSION_MISMATCH (-4754)
#define EC_PARAM_VALUE_MISMATCH (-5402)
#define EC_STR_TRUNCATED (-6108)
#define EC_DATA_LOSE (-6149)
#define EC_CHAR_CUT_OR_MALFORMED (-6819)
#define EC_TLS_ALLOC_FAIL (-119)
#define EC_TLS_FREE_FAIL (-120)
#define EC_TLS_SET_VALUE_FAIL (-121)
#define EC_INVALID_PARAM_VALUE (-6803)
#define EC_NO_DATA_FOUND (-7065)
#define EC_UNDEFINED_EXCEPTION (-2)
#define EC_INVALID_MESSAGE (-6006)
#define EC_CVT_LIB_MISSING (-7124)
#define EC_COMPRESS_NOT_LOADED (-8021)

#endif /* WV_ECODE_H */
