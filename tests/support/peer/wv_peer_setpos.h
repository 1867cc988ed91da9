// The generated statements of positioned changes and bulk operations: the
// peer serves a query result with table and column names, records every
// other text the client prepares and every execution of it, and answers the
// executions one by one as scripted.
//
// Positioned texts (" WHERE CURRENT OF ") are first answered 107 naming the
// statement that ran the query, as a server does; the answer the script
// gives goes to the client's positioned execute that follows.
//
// This is test code: nothing of it is part of the library.
#pragma once

#include <stdint.h>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "wv_peer.h"
#include "wv_peer_rows.h"

namespace wvpeer
{

struct SetPosCol {
    std::string name;
    Kind kind = Kind::Int;
    bool auto_incr = false;
    // An encrypted column: its column key and master key. Its values in the
    // rows are the cipher text, and the markers of generated texts that
    // stand for it are described as encrypted parameters.
    uint32_t fe_key = 0;
    std::string fe_mkey = {};
};

struct SetPosScript {
    std::string query;  // the text of the query
    std::string schema; // of every column
    std::string table;
    std::vector<SetPosCol> cols;
    std::vector<Row> rows;
    // Column j's own table and schema in the description where entry j is
    // set, in place of the two above (a column of another table, or of none).
    std::vector<std::optional<std::string>> col_tables, col_schemas;
    // The answer to each execution of a generated text, in order: 0 done,
    // a negative code the server's error. Past the list every row is done.
    std::deque<int32_t> answers;
};

// One execution of a generated text.
struct SetPosExec {
    std::string sql;
    int64_t row = 0; // header 32: the cursor row of a positioned execute
    Bytes body;
    int32_t answer = 0;
    Bytes header; // of the execute that carried body
};

struct SetPosLog {
    mutable std::mutex mu;
    std::vector<std::string> prepared; // generated texts, in order
    std::vector<SetPosExec> execs;
    std::vector<std::string> prepared_copy() const
    {
        std::lock_guard<std::mutex> g(mu);
        return prepared;
    }
    std::vector<SetPosExec> execs_copy() const
    {
        std::lock_guard<std::mutex> g(mu);
        return execs;
    }
};

// Installs the handlers of commands 5, 6, 13 and 91 on the peer (in place of
// serve_sql's).
std::shared_ptr<SetPosLog> serve_setpos(Peer &peer, SetPosScript script);

// The examples' table: DEMO.STAFF of ID (auto-increment), NAME and AGE with
// six rows, answered to the text query.
SetPosScript setpos_demo(const std::string &query);

// What the client sent: each generated text as it was prepared, then each
// execution with its text, the cursor row of a positioned one and the
// parameter values.
std::string setpos_log_text(const SetPosLog &log);

} // namespace wvpeer
