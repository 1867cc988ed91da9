// The LOB values the tests hand the test peer: the in-row and out-of-row
// column forms, and reproducible data to fill them with.
#pragma once

#include <stdint.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "wpi/core/wpi_hndl.h"
#include "wv/wv_codepage.h"
#include "wv_peer_lob.h"
#include "wv_peer_stmt.h"

namespace lobpeer
{

using Bytes = std::vector<uint8_t>;

// n little-endian bytes of v.
inline void put(Bytes &b, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The out-of-row form of level 9 and above, no table information used:
// kind 2, id, 32-bit length, page address, table and column, row id,
// 64-bit length.
inline Bytes outrow(uint64_t id, uint32_t len)
{
    Bytes b;
    put(b, 2, 1);
    put(b, id, 8);
    put(b, len, 4);
    put(b, 0xFFFF, 2);
    put(b, 0xFFFF, 2);
    put(b, 0xFFFFFFFF, 4);
    put(b, 1001, 4);
    put(b, 2, 2);
    b.resize(b.size() + 12, 0);
    put(b, len, 8);
    return b;
}

// In row: the 13-byte head, then the data.
inline Bytes inrow(const std::string &data)
{
    Bytes b;
    put(b, 1, 1);
    put(b, 0, 8);
    put(b, data.size(), 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// One output value of a level-12 section: its group's count, the value word
// and the bytes; nullopt for NULL.
inline Bytes group(const std::optional<Bytes> &v)
{
    Bytes b;
    put(b, 1, 4);
    if (!v) {
        put(b, 0xFFFE, 2);
        return b;
    }
    put(b, v->size(), 2);
    b.insert(b.end(), v->begin(), v->end());
    return b;
}

// A LOB parameter of the given type code, of the largest length.
inline wvpeer::DescRec lob_param(uint32_t type)
{
    wvpeer::DescRec r;
    r.type = type;
    r.prec = 0x7FFFFFFF;
    return r;
}

// n bytes that are the same on every run for one seed.
inline Bytes pattern(size_t n, uint32_t seed)
{
    Bytes b(n);
    std::mt19937 rng(seed);
    for (auto &c : b)
        c = static_cast<uint8_t>(rng());
    return b;
}

inline std::string text(const Bytes &b)
{
    return std::string(b.begin(), b.end());
}

// Ten two-byte characters stored as a TEXT under id, whose length the server
// counts in characters (10, against 20 bytes): the text, as its bytes.
inline std::string put_ten_two_byte_chars(wvpeer::LobStore &store, uint64_t id)
{
    std::string e;
    for (int i = 0; i < 10; ++i)
        e += "\xC3\xA9";
    store.put(id, Bytes(e.begin(), e.end()), true);
    return e;
}

// A LOB store the peer serves to a login that announced neither wide
// lengths nor table information; the store's texts are UTF-8, and the
// connection is made to take them as such, as the application's are.
inline std::shared_ptr<wvpeer::LobStore> serve_utf8_lobs(wvpeer::Peer &peer, wpi_con *con)
{
    auto store = std::make_shared<wvpeer::LobStore>();
    store->wide = false;
    store->locator = false;
    wvpeer::serve_lobs(peer, store);
    wpi_cnvt_info &cv = con->cnvt_info;
    cv.local_code = cv.svr_code = PG_UTF8;
    cv.send_mode = cv.recv_mode = 0;
    con->local_code = PG_UTF8;
    return store;
}

} // namespace lobpeer
