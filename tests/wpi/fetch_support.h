// The fetch tests' results come from the peer's writer of both forms.
#pragma once

#include "stmt_fixture.h"
#include "wv_peer_rows.h"

namespace wpifetch
{
using namespace wvpeer;
} // namespace wpifetch
