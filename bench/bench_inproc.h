// The test peer running in the benchmark's own process, taking the
// benchmarks' account (the one Login uses).
#pragma once

#include <memory>

#include "wv_peer.h"

namespace wvbench
{

// A listening peer serving sessions; null when it could not start.
inline std::unique_ptr<wvpeer::Peer> inproc_peer()
{
    auto peer = std::make_unique<wvpeer::Peer>();
    if (!peer->start())
        return nullptr;
    wvpeer::SessionScript ss;
    ss.accounts = {{"SYSDBA", "Bench12345"}};
    wvpeer::serve_sessions(*peer, ss);
    return peer;
}

} // namespace wvbench
