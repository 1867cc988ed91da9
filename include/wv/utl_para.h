/*
 * Command-line parameters of the tools: every argument is KEY=value, a bare
 * keyword (HELP, -NOCONSOLE, MOUNT, ENABLE_MAC) or the path of the tool's
 * configuration file; each key names an entry of the tool's parameter table,
 * which says where its value goes, of what kind it is and within which bounds
 * it lies. The first error ends the analysis with EC_INVALID_PROC_PARAM and
 * one message; keys and values enter the messages as text, never as formats.
 */
#ifndef WV_UTL_PARA_H
#define WV_UTL_PARA_H

#include <stddef.h>

#include "wv_base.h"

WV_BEGIN_DECLS

/* Kinds of an entry and what dest holds. */
#define TOOL_PARA_TEXT 0    /* char[max + 1]; one trailing '/' or '\' is cut */
#define TOOL_PARA_INT 1     /* int32_t; 0 to 2^63 - 1 within min..max */
#define TOOL_PARA_BIGINT 2  /* int64_t; as TOOL_PARA_INT */
#define TOOL_PARA_BOOL 3    /* int32_t; Y/y/1 gives 1, N/n/0 gives 0 */
#define TOOL_PARA_TEXT2 4   /* as TOOL_PARA_TEXT */
#define TOOL_PARA_USINT 5   /* uint16_t within min..max */
#define TOOL_PARA_ULINT64 6 /* uint64_t within min..max; no default is applied */

#define UTL_PARA_KEY_SIZE 128
#define UTL_PARA_ARG_MAX 131072

typedef struct tool_para {
    const char *name; /* the key, compared without case */
    int32_t kind;
    uint64_t max; /* upper bound of a number, or longest text in bytes */
    uint64_t min;
    void *dest;
    const char *dft;  /* applied before the arguments are read; may be empty */
    const char *desc; /* the tool's own text, not read here */
    int32_t set;      /* 1 once the key was given; the tool starts with 0 */
} tool_para;

WV_STATIC_ASSERT(offsetof(tool_para, max) == 16, "tool_para.max");
WV_STATIC_ASSERT(offsetof(tool_para, dest) == 32, "tool_para.dest");
WV_STATIC_ASSERT(offsetof(tool_para, set) == 56, "tool_para.set");

/*
 * Decodes one argument: 1 with key_out (UTL_PARA_KEY_SIZE bytes) and
 * value_out (as many bytes as the argument) filled, else 0. program is the
 * tool's argv[0], which decides which configuration-file names it takes.
 */
WV_EXPORT int32_t utl_decode_argv(const char *arg, char *key_out, char *value_out,
                                  const char *program);
/*
 * Applies the table's defaults, then stores every argument from argv[1] on.
 * An argument "-id" prints the build banner and is taken out of argv (the
 * last argument moves into its place). 0, or EC_INVALID_PROC_PARAM with the
 * message in err_out (err_size bytes, always terminated); entries stored
 * before the error keep their values.
 */
WV_EXPORT int32_t utl_analyse_para(tool_para *table, int32_t count, int32_t argc, char **argv,
                                   char *err_out, int32_t err_size);

WV_END_DECLS

#endif /* WV_UTL_PARA_H */
