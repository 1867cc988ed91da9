// Pieces of the message output that its tests reach without the process's
// environment and system files.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/check.h"

namespace wv::mout
{

// Where the locale is read when LANG is not set.
constexpr const char *kI18nPath = "/etc/sysconfig/i18n";

// Code page and language of a locale name by the locale table (GB18030 and
// English for a null or unknown name).
void locale_code(const char *name, int32_t *code_page, int32_t *language);

// The value of the first qualifying LANG line of an i18n file into value
// (cap bytes); false when the file cannot be read or no line qualifies.
WV_MUST_USE bool read_i18n_lang(const char *path, char *value, size_t cap);

// mout_get_os_code_ex with the locale taken from lang_env (null: not set)
// and else from the file at i18n_path.
void os_code_from(const char *lang_env, const char *i18n_path, int32_t *code_page,
                  int32_t *language);

} // namespace wv::mout
