// The peer's record of one connection, shared by its listeners' files.
#pragma once

#include "wv_peer.h"

namespace wvpeer
{

struct Peer::Conn {
    comm_port port{};
    ConnState state;
    std::thread th;
    bool unix_socket = false;
    bool closed = false; // the socket was closed by its thread (under mu_)
    // A second descriptor of the socket, for stop() to shut it down: the
    // transport may close the port's own descriptor on a failed receive,
    // and a number closed there may already name another socket.
    int stop_fd = -1;
    Faults faults;
    bool crc_pending = false;
    vio_ops orig{};
    bool record = false;
    Bytes wire_in; // read since the last request
    Bytes capture; // what the transport's send produced for one reply
};

} // namespace wvpeer
