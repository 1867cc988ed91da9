// The protocol table: for each command whose reply the client checks, the
// function that builds the request, the check the round trip runs over the
// reply before any reader sees it, and the function that reads the reply.
// The round trip's check (wpi_msg_validate) finds its check here.
#pragma once

#include <stdint.h>

#include "wpi/core/msgbuf.h"

struct wpi_con;

// 70000, or WPI_ERR_INVALID_MSG when a length or count of the reply would lead its
// reader past the bytes received.
typedef int32_t (*wpi_reply_check)(const wpi_con *con, const msgbuf *buf);

struct wpi_proto_entry {
    int16_t code;
    // The function that builds the request, or the call that builds it in
    // place where no function of its own does; null for a command the client
    // does not send itself.
    const char *build;
    wpi_reply_check check;
    // The function that reads the reply, on the same terms.
    const char *read;
};

// The entry of a command code; null for a code whose reply goes unchecked.
const wpi_proto_entry *wpi_proto_entry_of(int16_t code);
