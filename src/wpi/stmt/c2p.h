// The constants-to-parameters rewrite of an SQL text, the client-side count
// of its parameter markers and the quote replacement: text work on the
// client lexer's words, independent of the statement that asks for it.
#pragma once

#include <stdint.h>

struct c2p_info {
    int16_t kind; // 0 none yet, 1 INSERT, 2 UPDATE, 3 SELECT, 4 DELETE, 5 EXPLAIN, 6 CALL
    char *sql;    // the rewritten text, always NUL-terminated
    uint32_t sql_cap, sql_len;
    uint32_t n_vals;
    uint8_t *data; // per value an i16 length and its bytes
    uint32_t data_len, data_cap;
    uint8_t *desc; // per value 13 bytes: 0, i32 server type, i32 length, i32 scale
    uint32_t desc_len, desc_cap;
    int32_t local_code, svr_code;
    uint8_t escape; // the server takes backslash escapes in string literals
    int32_t lex_code;
    uint8_t fe;      // field encryption: values keep their text, markers " :<?> "
    uint8_t explain; // the text holds EXPLAIN
    int32_t *param_lens;
    uint8_t minus;
    uint8_t int_as_dec;
    int32_t rebuild_mode; // -1 white space kept; 0 one blank per run; 1 a blank after each word
    // The rewritten text's markers in order: 1 a constant taken out of the
    // text, 0 a marker the text already had.
    uint8_t *marks;
    uint32_t marks_len, marks_cap;
};

// What the statement and its connection give the rewrite.
struct c2p_settings {
    int32_t local_code, svr_code;
    uint8_t escape, fe, int_as_dec;
    int32_t rebuild_mode;
};

constexpr uint16_t kC2pDone = 0, kC2pNotRewritten = 0xFFFE, kC2pFailed = 0xFFFF;

void wpi_init_c2p_info(c2p_info *c, const c2p_settings &s);
void wpi_free_c2p_ptrs(c2p_info *c);
void wpi_reset_c2p_info(c2p_info *c, const c2p_settings &s);

// 0 rewritten (c->sql, values in c->desc and c->data); 0xFFFE nothing to
// rewrite; 0xFFFF failed.
uint16_t wpi_gen_c2p_sql(c2p_info *c, const char *sql);
// One constant (its text and the lexer's length-and-type word) as a value
// with its marker: 70000 or WPI_ERR_CONVERT, WPI_ERR_STRING_TRUNCATED, WPI_ERR_UTF_INCOMPLETE,
// WPI_ERR_STRING_INCOMPLETE, WPI_ERR_OUT_OF_MEMORY.
int32_t wpi_c2p_add_val(c2p_info *c, const char *text, uint32_t len_type);
int32_t wpi_c2p_add_word(c2p_info *c, const char *text, uint32_t len);
int32_t wpi_opt_node_is_op(const char *text, uint32_t len_type);

// Parameter markers of a text, counted on the client: "?" each, named
// markers ":x" once each inside a block (BEGIN or DECLARE first), every time
// outside one. 70000 and *count; WPI_ERR_LEXICAL lexical error, WPI_ERR_DESC_INDEX too many,
// WPI_ERR_INVALID_PARAMETER a name over 128 bytes, WPI_ERR_OUT_OF_MEMORY memory. name(i, text, len)
// is called for each new named marker with its 1-based number; kind gets the statement kind of the
// first word (SELECT 1, INSERT 2, DELETE 3, UPDATE 4, CALL 28, else 0).
typedef void (*c2p_name_fn)(void *arg, uint32_t number, const char *name, uint32_t len);
int32_t wpi_count_params(const char *sql, uint8_t escape, int32_t code_page, uint32_t *count,
                         int32_t *kind, c2p_name_fn name, void *arg);

// Double-quoted text turned into string literals through the one SQL-literal
// writer. 0 and *out (allocated with di_malloc, the caller frees it), or
// WPI_ERR_LEXICAL (lexical error) / WPI_ERR_OUT_OF_MEMORY (memory).
int32_t wpi_quote_replace_text(const char *sql, uint8_t escape, int32_t code_page, char **out);

// The SQL-literal writer: text between single quotes with every quote
// doubled and, under backslash escapes, every backslash too, stepping over
// whole characters of the code page. Bytes written (at most 2 * len + 2).
uint32_t wpi_sql_literal(const char *text, uint32_t len, uint8_t escape, int32_t code_page,
                         char *out);
