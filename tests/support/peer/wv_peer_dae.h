// The test peer's reading of parameter rows: the execute requests (commands
// 6 and 13) decoded into their descriptions and entries, and a text log of
// them that tests and the example print.
//
// This is test code: nothing of it is part of the library.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "wv_peer.h"

namespace wvpeer
{

// One entry of a parameter row: a value with its bytes, NULL (-2), a LOB
// the server holds (-7, the head's bytes), a LOB put with command 14 (0
// for a LOB type; an empty value reads the same), a LOB locator (-5, its
// form and an in-row LOB's bytes) or a locator without a LOB yet (-6).
struct ParamEntry {
    int16_t len = 0; // the length word as signed
    Bytes bytes;
};

struct ParamDesc {
    uint8_t io = 0; // 0 in, 1 out, 2 in-out
    uint32_t type = 0;
    uint32_t prec = 0;
    uint32_t scale = 0;
};

struct ParamRows {
    std::string sql; // command 91: the text before the descriptions
    std::vector<ParamDesc> params;
    std::vector<std::vector<ParamEntry>> rows;
};

// False when the request is not an execute (commands 6, 13 and 91) or its
// body does not hold what its header claims (the reason in *why). level is
// the connection's protocol level, which sizes a locator form.
bool decode_param_rows(const Request &req, ParamRows *out, std::string *why = nullptr,
                       uint16_t level = 12);

// One line per row: "row N: E | E ...", an entry as "NULL", "LOB head kind
// K (B bytes)", "0" or its type and bytes in hexadecimal (a value longer
// than 16 bytes shows its length and first bytes).
std::string param_rows_text(const ParamRows &rows);

// The execute requests of a log, decoded; requests that do not decode are
// left out.
std::vector<ParamRows> logged_param_rows(const std::vector<Request> &log);

} // namespace wvpeer
