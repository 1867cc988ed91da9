// The peer's side of the special commands: the fast loader's, XA's, the
// links', the subscription's and remote I/O's replies are the scripted body
// (never an echo of the request), remote I/O is answered 271 unless the
// script names its code (187 for a refusal), and remote I/O, which the
// client sends plain whatever the port's cipher, is received plain.
//
// This is test code: nothing of it is part of the library.
#pragma once

#include <stdint.h>

#include <map>

#include "wv_peer.h"

namespace wvpeer
{

// Adds the special commands' handlers to the built-in table.
void add_special_handlers(std::map<int16_t, Handler> &table);

// Whether the next message waiting on a plain TCP port is a remote-I/O
// request: it travels without encipherment, so its receive must not
// decipher it. Peeks only; false when the port is not plain TCP or has no
// cipher.
bool next_is_plain_rio(comm_port *port);

} // namespace wvpeer
