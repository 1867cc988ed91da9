// What the fast-loader, table-information, subscription and remote-I/O
// calls share: the message buffer of one call, records on the connection,
// the reply body, the round trip, a bounded copy of the body and the
// conversion of names in both directions.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/codec.h"
#include "wpi/wire/conn_int.h"
#include "wpi/core/diag.h"
#include "wpi/core/msgbuf.h"
#include "wpi/wire/response.h"
#include "wpi/wire/round_trip.h"
#include "wpi/wire/special_check.h"
#include "wpi/core/wpi_hndl.h"

// A converted name goes through a scratch area of this size.
#define WPI_FLDR_NAME_SCRATCH 2048u

inline void wpi_fldr_con_err(wpi_con *con, int32_t code, const char *text = nullptr)
{
    wpi_diag_add_rec(&con->diag, code, -1, -1, text, con->language, con->local_code);
}

// The message buffer of one call, given back on every path.
class WpiConBuf
{
  public:
    explicit WpiConBuf(wpi_con *con) : con_(con), buf_(wpi_alloc_con_msgbuf(con)) {}
    ~WpiConBuf()
    {
        if (buf_ != nullptr)
            wpi_release_con_msgbuf(con_, buf_);
    }
    WpiConBuf(const WpiConBuf &) = delete;
    WpiConBuf &operator=(const WpiConBuf &) = delete;
    msgbuf *get() const { return buf_; }

  private:
    wpi_con *con_;
    msgbuf *buf_;
};

// The round trip (to the primary when asked): 0, or -1 with its code
// recorded on the connection without text.
inline int32_t wpi_fldr_exchange(wpi_con *con, msgbuf *buf, bool primary)
{
    if (primary)
        buf->svr_sel = 0;
    int32_t rc = wpi_msg(con, buf);
    if (rc < 0) {
        wpi_fldr_con_err(con, rc);
        return -1;
    }
    return 0;
}

// Appends a name of len bytes as a u16 length and its bytes, converted by
// the connection's send mode through the scratch area. 0, or -1 after a
// record on the connection (first: WPI_ERR_SCHEMA_NAME, else WPI_ERR_TABLE_NAME) when it does not
// convert whole or its length passes 16 bits.
int32_t wpi_fldr_put_name(wpi_con *con, msgbuf *buf, const char *name, size_t len, bool first);
// The same for a terminated name; a null one is refused like a bad one.
int32_t wpi_fldr_put_cname(wpi_con *con, msgbuf *buf, const char *name, bool first);
