// The statement record: the fields the protocol layer reads and writes so far.
#pragma once

#include <stdint.h>

struct wpi_stmt {
    // The statement's id on each server of a read-write pair: [0] the
    // primary, [1] the other; -1 while the server has not allocated it.
    int32_t svr_stmt_id[2];
    // Header byte 20 of the allocate reply; both servers of a pair must agree.
    uint8_t svr_stmt_byte;
};
