/*
 * Checks applied to user input before use: integer texts and their values,
 * database and instance names, IPv4 addresses, domain names and e-mail
 * addresses, the password policies, and two facts about the host (the
 * process user's login name and the first IPv4 address).
 *
 * Predicates return 1 (valid) or 0, and 0 for null input. The password
 * checks return 0 or a catalogue code that the caller pushes or reports.
 */
#ifndef WV_UTL_CHECK_H
#define WV_UTL_CHECK_H

#include "wv_base.h"

WV_BEGIN_DECLS

/* Bits of the password policy mask. */
#define PWD_POLICY_NOT_USER 0x01u   /* differs from the login name */
#define PWD_POLICY_MIN_LEN 0x02u    /* at least the configured length */
#define PWD_POLICY_MIXED_CASE 0x04u /* an upper-case and a lower-case letter */
#define PWD_POLICY_DIGIT 0x08u      /* a digit */
#define PWD_POLICY_SPECIAL 0x10u    /* a special character */

/* Longest password of any policy, in bytes. */
#define PWD_MAX_LEN 48
/* Bytes of the output of ip_get_first_local_ip. */
#define UTL_IP_TEXT_SIZE 64

/* Integers (these cut trailing blanks of the text in place) */
WV_EXPORT int32_t utl_is_integer(char *text);
WV_EXPORT int32_t utl_is_valid_usint(char *text);
WV_EXPORT int32_t utl_is_valid_ulint64(char *text);
WV_EXPORT uint64_t utl_str_to_ulint64(char *text, int32_t *ok);

/* Names and addresses */
WV_EXPORT int32_t utl_is_valid_db_or_ins_name(const char *name);
WV_EXPORT int32_t utl_ip_is_valid(const char *text);
WV_EXPORT int32_t utl_is_valid_domain_name(const char *name);
WV_EXPORT int32_t utl_check_domain(const char *name);
WV_EXPORT int32_t utl_check_email(const char *text);

/* Passwords and users */
WV_EXPORT int32_t passwd_policy_check(const char *user, const char *password, uint32_t mask,
                                      uint32_t min_len);
WV_EXPORT int32_t passwd_policy_check_for_qx(const char *password);
WV_EXPORT int32_t wv_check_passwd_policy(uint32_t mask);
WV_EXPORT int32_t utl_trim_username(char *name);
WV_EXPORT void utl_get_os_login_name(char *out);
WV_EXPORT char *ip_get_first_local_ip(char *out);

WV_END_DECLS

#endif /* WV_UTL_CHECK_H */
