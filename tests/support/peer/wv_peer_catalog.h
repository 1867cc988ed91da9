// The result columns of the catalog calls, for a peer that answers their
// queries: the statement kind and the column descriptions each call's
// result set carries.
//
// This is test code: nothing of it is part of the library.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "wv_peer_stmt.h"

namespace wvpeer
{

// Result column names of a catalog call by its exported name ("wpi_tables",
// ...); empty for an unknown name.
const std::vector<std::string> &catalog_columns(const std::string &call);

// A query answer with the call's columns (VARCHAR each) and total rows.
SqlResult catalog_answer(const std::string &call, int64_t rows);

} // namespace wvpeer
