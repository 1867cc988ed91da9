// Client-side column encryption on a statement: the constants the rewrite
// took out of its text bound as encrypted parameters.

#include <string.h>

#include "base/codec.h"
#include "wpi/stmt/bind_param.h"
#include "wpi/stmt/c2p.h"
#include "wpi/stmt/cursor_name.h"
#include "wpi/core/desc.h"
#include "wpi/core/diag.h"
#include "wpi/wire/wpi_fenc.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_pub.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wpi_mem_track.h"

namespace
{

constexpr int16_t kParamInput = 1;

} // namespace

// Frees the lengths array kept for the bound constants and clears the pointer, so a second call
// does nothing.
void wpi_fenc_free_consts(wpi_stmt *stmt)
{
    if (stmt->fe_lens != nullptr)
        di_free(&wpi_mem_mgmt, stmt->fe_lens);
    stmt->fe_lens = nullptr;
}

// Returns 0 and binds nothing when there is no rewrite information or no constant. On failure it
// returns -1, with a diagnostic added here except when the bind itself failed.
int32_t wpi_fenc_bind_consts(wpi_stmt *stmt)
{
    const c2p_info *c = stmt->c2p;
    if (c == nullptr || c->n_vals == 0)
        return 0;
    auto fail = [&](int32_t code) {
        wpi_diag_add_rec(&stmt->diag, code, -1, -1, nullptr, stmt->con->language,
                         stmt->con->local_code);
        return -1;
    };
    // The encrypted parameters are numbered 1..65,535 in their descriptors.
    if (c->n_vals > 0xFFFF)
        return fail(WPI_ERR_PARAM_LIMIT);
    // The new array is allocated before the old one is freed, so an allocation failure leaves the
    // earlier array in place.
    auto *lens = static_cast<int64_t *>(
        di_malloc(&wpi_mem_mgmt, sizeof(int64_t) * c->n_vals, __FILE__, __LINE__));
    if (lens == nullptr)
        return fail(WPI_ERR_OUT_OF_MEMORY);
    if (stmt->fe_lens != nullptr)
        di_free(&wpi_mem_mgmt, stmt->fe_lens);
    stmt->fe_lens = lens;
    // The rewrite wrote both buffers itself; they are read checked all the
    // same, as everything a length word steers.
    wv::ByteReader desc(c->desc, c->desc_len);
    wv::ByteReader data(c->data, c->data_len);
    // Each constant takes 13 descriptor bytes: one skipped byte, then type, length and scale as
    // little-endian i32. Its data is a u16 length followed by that many bytes, so two constants
    // need a 26-byte descriptor buffer. Any short read fails the whole call as an internal error.
    for (uint32_t k = 1; k <= c->n_vals; ++k) {
        desc.skip(1);
        const int32_t type = desc.i32le();
        const int32_t len = desc.i32le();
        const int32_t scale = desc.i32le();
        const uint16_t n = data.u16le();
        uint8_t *bytes = const_cast<uint8_t *>(data.bytes(n));
        if (desc.failed() || data.failed() || bytes == nullptr)
            return fail(WPI_ERR_INTERNAL);
        // The length is stored in the statement's array, and that element's address is passed to
        // the bind. Constants are bound as input parameters numbered from 1.
        lens[k - 1] = n;
        const int16_t ctype = static_cast<int16_t>(wpi_dtype_ctype_mapping(type, scale));
        int32_t rc =
            wpi_bind_param_inner(stmt, static_cast<uint16_t>(k), kParamInput, ctype,
                                 static_cast<int16_t>(type), static_cast<uint64_t>(len),
                                 static_cast<int16_t>(scale), bytes, n, &lens[k - 1], nullptr, 1);
        if (rc < 0)
            return -1;
    }
    return 0;
}

// The rewritten text is used only when the connection's mode is 1, the statement was rewritten and
// rewritten SQL exists. Otherwise the statement's own text is used.
const char *wpi_fenc_prepare_text(const wpi_stmt *stmt)
{
    if (stmt->con->fe_mode == 1 && stmt->fe_rewritten != 0 && stmt->c2p != nullptr &&
        stmt->c2p->sql != nullptr)
        return stmt->c2p->sql;
    return stmt->sql;
}
