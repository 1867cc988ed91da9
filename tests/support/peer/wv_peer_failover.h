// What the fail-over tests need of the peer: statement ids of a range of its
// own, redirect notes and -613 replies, and a gate that holds a reply until
// the test opens it.
//
// This is test code: nothing of it is part of the library.
#pragma once

#include <stdint.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "wv_peer.h"

namespace wvpeer
{

// Statement allocation (command 3) answered with ids from first on, so that
// ids of two peers never meet.
void serve_stmt_ids_from(Peer &peer, int32_t first);

// A reply whose note says "SWITCH" with the target (empty: none), and
// optionally the server mode at header 14.
Reply switch_note(const std::string &target);
// A -613 reply whose error text ends with "_" and the node (none: no "_").
Reply redirect_613(const std::string &node, bool underscore = true);

// Holds the replies of a command until opened; counts the requests held.
struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    size_t held = 0;
    void release();
    // Waits until n requests are held (false when the limit passed first).
    bool wait_held(size_t n);
};
// The command's reply (an echo) waits on the gate.
void hold_replies(Peer &peer, int16_t code, Gate &gate);

} // namespace wvpeer
