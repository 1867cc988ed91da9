// A statement record that carries only what the request builders and reply
// readers look at: its server ids and allocation byte, usable.
#pragma once

#include <string.h>

#include <memory>

#include "wpi/core/wpi_stmt.h"

namespace wvpeer
{

inline std::unique_ptr<wpi_stmt> stmt_ids(int32_t primary, int32_t other, uint8_t byte)
{
    auto st = std::make_unique<wpi_stmt>();
    memset(st.get(), 0, sizeof(wpi_stmt));
    st->usable = 1;
    st->svr_stmt_id[0] = primary;
    st->svr_stmt_id[1] = other;
    st->svr_stmt_byte = byte;
    return st;
}

} // namespace wvpeer
