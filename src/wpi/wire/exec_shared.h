// What the execute files share: the protocol level replies are read by, and
// the parameter facts that both the requests and the out values go by.
#pragma once

#include <stdint.h>

#include "wpi/wire/conn_int.h"
#include "wpi/core/diag.h"
#include "wpi/core/wpi_stmt.h"

namespace exec_shared
{

constexpr int16_t kParamOut = 4;
constexpr int16_t kCLobHandle = 999;
constexpr int64_t kLobInRowMax = 16384;

inline uint16_t level_of(const wpi_con *con)
{
    return con->msg_version;
}

// How a parameter's direction travels: 0 in only, 1 out only, 2 in and out.
inline int32_t direction_class(int16_t direction)
{
    switch (direction) {
    case 4:
    case 16:
        return 1;
    case 2:
    case 8:
        return 2;
    default:
        return 0;
    }
}

// Whether a parameter of this direction has values sent back.
inline bool direction_is_out(int16_t direction)
{
    return direction_class(direction) != 0;
}

} // namespace exec_shared
