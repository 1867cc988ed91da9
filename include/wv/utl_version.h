/*
 * Version texts and numbers, and the build stamps derived from the library's
 * fixed build description.
 *
 * A version number holds one byte per part of a version text, the major part
 * in the top byte (V7.0.0.0 is 0x07000000); numbers compare as unsigned
 * integers. A version text reads V<major>.<minor>.<release>.<build>-..., the
 * 'V' optional, the first three parts below 100 and the fourth at most 9,999
 * (its low 8 bits enter the number).
 */
#ifndef WV_UTL_VERSION_H
#define WV_UTL_VERSION_H

#include "wv_base.h"

WV_BEGIN_DECLS

/* Buffer sizes, terminating NUL included. */
#define UTL_VERSION_TEXT_LEN 17 /* "V255.255.255.255" */
#define UTL_BUILD_DATE_LEN 11   /* "yyyy.mm.dd" */
#define UTL_BUILD_SVN_LEN 32    /* a build number of up to 31 characters */
#define UTL_COMPILE_SSN_LEN 128

/* The version number of a version text; 0 when the text has another form. */
WV_EXPORT uint32_t utl_version_to_number(const char *text);
/* Writes "V%d.%d.%d.%d" of the four bytes into buf (UTL_VERSION_TEXT_LEN
 * bytes); returns buf. */
WV_EXPORT char *utl_number_to_version(uint32_t number, char *buf);
/* The version number of the library's own build description. */
WV_EXPORT uint32_t utl_global_version_to_number(void);
/*
 * From a build description "...(yyyy.mm.dd-<build number>)...": the 10
 * characters after the first '(' (fewer when the text ends before), into out
 * (UTL_BUILD_DATE_LEN bytes). 1, or 0 with out untouched when the text has no
 * '(' or no '-' after it.
 */
WV_EXPORT int32_t utl_get_build_date(const char *text, char *out);
/*
 * The build number: the characters after the first '-' that follows the first
 * '(', up to the next '-' or, without one, up to the next ')', into out
 * (UTL_BUILD_SVN_LEN bytes). 1, or 0 with out untouched when a marker is
 * missing or the number does not fit.
 */
WV_EXPORT int32_t utl_get_build_svn(const char *text, char *out);
/* Writes the compile stamp of the build description into buf
 * (UTL_COMPILE_SSN_LEN bytes); returns its length. */
WV_EXPORT int32_t utl_get_compile_ssn(char *buf);
/* Prints the tool version line through the console print (silent until a
   host switches console printing on); returns 0. */
WV_EXPORT int32_t utl_tool_print_version(void);
/* 1 for code 120 with version V7.1.8.26, else 0. */
WV_EXPORT int32_t wv_version_check_bug657435(int16_t code, int32_t version);
/* 1 for code 116 with any version but V7.1.8.12, else 0. */
WV_EXPORT int32_t wv_version_check_bug675638(int16_t code, int32_t version);

WV_END_DECLS

#endif /* WV_UTL_VERSION_H */
