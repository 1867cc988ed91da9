// The peer's side of the client result-set cache: query replies that end
// with the table trailer, and the answer to the table time-stamp request
// (command 71) from a table of stamps the test changes as it goes.
//
// This is test code: nothing of it is part of the library.
#pragma once

#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "wv_peer.h"
#include "wv_peer_stmt.h"

namespace wvpeer
{

// One table of a trailer: its id and its change time stamp.
using TableStamp = std::pair<int32_t, int64_t>;

// The trailer after a reply's rows: u16 count, then per table an i32 id and
// an i64 stamp.
Bytes table_trailer(const std::vector<TableStamp> &tables);

// reply (a query reply: column records, then rows) with the trailer
// appended and header 55 pointing at it.
Reply with_trailer(Reply reply, const std::vector<TableStamp> &tables);

// What the peer answers to command 71.
struct TableStamps {
    std::mutex mu;
    std::map<int32_t, int64_t> stamps; // a table not in the map: 0
    // Every answer raises every stamp by one after it was made (a table
    // that changes all the time).
    bool churn = false;
    // Mutations of the answer: a return code in place of 0, a count in place
    // of the one asked for, a body cut to this many bytes.
    int32_t ret_code = 0;
    std::optional<uint16_t> count;
    std::optional<size_t> cut;
    // The table ids of every request, in order.
    std::vector<std::vector<int32_t>> asked;

    void set(int32_t table, int64_t stamp)
    {
        std::lock_guard<std::mutex> g(mu);
        stamps[table] = stamp;
    }
};

// Installs the command-71 handler; the state it answers from.
std::shared_ptr<TableStamps> serve_table_ts(Peer &peer);

} // namespace wvpeer
