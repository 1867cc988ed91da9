// The two constant tables of the error catalogue, generated from
// wverr_catalogue.tsv by tools/gen_errcat (see wverr_table.cpp).
#pragma once

#include <stdint.h>

// One catalogue row as stored. The Chinese texts are kept twice: as GB18030
// bytes (the stored form the catalogue hands out for non-UTF-8 sessions) and
// as UTF-8, so start-up never has to convert them.
struct wverr_row {
    int32_t code;        // unique over both tables
    int32_t nargs;       // number of "%s" arguments each text takes
    const char *zh_gb;   // Simplified Chinese, GB18030
    const char *tw_gb;   // Traditional Chinese, GB18030
    const char *en;      // English, ASCII
    const char *zh_utf8; // Simplified Chinese, UTF-8
    const char *tw_utf8; // Traditional Chinese, UTF-8
};

inline constexpr int32_t WVERR_ROWS_0_COUNT = 1308;
inline constexpr int32_t WVERR_ROWS_1_COUNT = 2500;

// Rows in ascending code order. A generated table with another number of rows
// does not compile against these declarations.
extern const wverr_row wverr_rows_0[WVERR_ROWS_0_COUNT];
extern const wverr_row wverr_rows_1[WVERR_ROWS_1_COUNT];

// The stored row of a code, found without the catalogue's start-up: a
// process that never started the catalogue (an application of the call
// interface) still shows its texts. Null when no row has the code.
const wverr_row *wverr_stored_row(int32_t code);
