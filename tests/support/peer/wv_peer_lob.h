// The test peer's LOB store and BFILE map: LOB values by LOB id, answered to
// the length (29), piece read (32), piece write (30), truncate (31), column
// data (15, 24) and parameter data (14, 26) requests; BFILE pieces (32 with
// the BFILE mark) read from files of private test directories named by
// directory names.
//
// The store reads the requests in the form its flags say the login
// announced (set the same flags as login reply bytes 43 and 51). A CLOB
// holds UTF-8 text; its lengths, places and pieces count characters.
//
// This is test code: nothing of it is part of the library.
#pragma once

#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "wv_peer.h"

namespace wvpeer
{

struct LobValue {
    Bytes data;
    bool clob = false;
};

// Values at most this long stay in row: a write reply's first page word is
// then 0xFFFF.
constexpr size_t kLobInRowMax = 900;

class LobStore
{
  public:
    // The login's flags and protocol level the requests are read with.
    bool wide = true;
    bool locator = true;
    uint16_t level = 12;

    void put(uint64_t id, Bytes data, bool clob);
    LobValue get(uint64_t id) const;
    // Directory name -> a directory of the test's own.
    void bfile_dir(const std::string &name, const std::string &path);
    // The bytes commands 14 and 26 sent for a parameter index, joined.
    Bytes put_data(int32_t index) const;
    // The heads command 26 carried, in order.
    std::vector<Bytes> heads() const;

    // For the handlers. A value is shared with the replies that send a
    // piece of it from where it lies: a write to a value still shared
    // changes a copy of it (see mut), never the bytes a reply is sending.
    mutable std::mutex mu;
    std::map<uint64_t, std::shared_ptr<LobValue>> lobs;
    // The value of an id to change in place, new when there is none (under mu).
    LobValue &mut(uint64_t id);
    std::map<std::string, std::string> dirs;
    std::map<int32_t, Bytes> params;
    std::vector<Bytes> head_log;
    // Each write piece: its first/last marks (1 first, 2 last) and length.
    std::vector<std::pair<uint8_t, uint32_t>> write_log;
    // Put-data pieces (14 and 26) received, counted from 1; the one with
    // this number (0 none) is refused with -2108, as a server short of room.
    uint32_t puts = 0;
    uint32_t fail_put_at = 0;
    // Whether put-data bytes are kept (params, put_log); off, pieces are
    // only counted.
    bool keep_puts = true;
    // Command 26 answers with the long head form (kind 4, 29 bytes; its
    // last 8 bytes 0xA1 to 0xA8) whatever form the request carried.
    bool long_heads = false;
    // Each put-data piece as it came: its character count and bytes.
    std::vector<std::pair<int32_t, Bytes>> put_log;
};

// The UTF-8 characters of a text (a lead byte and its continuation bytes).
size_t utf8_chars(const Bytes &b);
// The byte offset of character n (the end when n passes it).
size_t utf8_offset(const Bytes &b, size_t n);

// Installs the handlers of commands 14, 15, 24, 26, 29, 30, 31 and 32.
void serve_lobs(Peer &peer, std::shared_ptr<LobStore> store);

} // namespace wvpeer
