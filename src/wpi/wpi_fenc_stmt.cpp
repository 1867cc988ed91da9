// Client-side column encryption on a statement: the constants the rewrite
// took out of its text bound as encrypted parameters.

#include <string.h>

#include <utility>

#include "base/codec.h"
#include "wpi/bind_param.h"
#include "wpi/c2p.h"
#include "wpi/cursor_name.h"
#include "wpi/desc.h"
#include "wpi/diag.h"
#include "wpi/wpi_fenc.h"
#include "wpi/wpi_hndl.h"
#include "wpi/wpi_pub.h"
#include "wpi/wpi_stmt.h"
#include "wv/wpi_mem_track.h"

namespace
{

constexpr int16_t kParamInput = 1;

} // namespace

void wpi_fenc_free_consts(wpi_stmt *stmt)
{
    if (stmt->fe_lens != nullptr)
        di_free(&wpi_mem_mgmt, stmt->fe_lens);
    stmt->fe_lens = nullptr;
}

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
        return fail(-70095);
    auto *lens = static_cast<int64_t *>(
        di_malloc(&wpi_mem_mgmt, sizeof(int64_t) * c->n_vals, __FILE__, __LINE__));
    if (lens == nullptr)
        return fail(-70017);
    if (stmt->fe_lens != nullptr)
        di_free(&wpi_mem_mgmt, stmt->fe_lens);
    stmt->fe_lens = lens;
    // The rewrite wrote both buffers itself; they are read checked all the
    // same, as everything a length word steers.
    wv::ByteReader desc(c->desc, c->desc_len);
    wv::ByteReader data(c->data, c->data_len);
    for (uint32_t k = 1; k <= c->n_vals; ++k) {
        desc.skip(1);
        const int32_t type = desc.i32le();
        const int32_t len = desc.i32le();
        const int32_t scale = desc.i32le();
        const uint16_t n = data.u16le();
        uint8_t *bytes = const_cast<uint8_t *>(data.bytes(n));
        if (desc.failed() || data.failed() || bytes == nullptr)
            return fail(-70106);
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

const char *wpi_fenc_prepare_text(const wpi_stmt *stmt)
{
    if (stmt->con->fe_mode == 1 && stmt->fe_rewritten != 0 && stmt->c2p != nullptr &&
        stmt->c2p->sql != nullptr)
        return stmt->c2p->sql;
    return stmt->sql;
}

int32_t wpi_fenc_split_apd(wpi_stmt *stmt)
{
    const uint32_t n = wpi_get_all_param_count(stmt);
    wpi_desc *apd = stmt->cur_apd;
    uint32_t enc = 0;
    for (uint32_t i = 1; i <= n; ++i)
        enc += wpi_stmt_get_fe_flag(stmt, static_cast<int32_t>(i)) == 1 ? 1 : 0;
    // Fewer records than parameters: the execute refuses the unbound ones.
    if (enc == 0 || apd->count < n)
        return 0;
    wpi_desc *fe = &stmt->fe_apd;
    wpi_reset_desc(fe);
    int32_t r = wpi_set_desc_count(fe, enc);
    if (r < 0)
        return r;
    fe->array_size = apd->array_size;
    fe->bind_type = apd->bind_type;
    fe->ind_bind_type = apd->ind_bind_type;
    fe->bind_offset = apd->bind_offset;
    fe->array_status = apd->array_status;
    fe->affect_rows = apd->affect_rows;
    // Records are swapped, never copied: each keeps the one owner of its
    // compiled formats. The blank ones end past the ordinary count.
    uint32_t plain = 0;
    enc = 0;
    for (uint32_t i = 1; i <= n; ++i) {
        ad_rec *rec = wpi_ad_rec(apd, i);
        if (wpi_stmt_get_fe_flag(stmt, static_cast<int32_t>(i)) == 1)
            std::swap(*rec, *wpi_ad_rec(fe, ++enc));
        else if (++plain != i)
            std::swap(*rec, *wpi_ad_rec(apd, plain));
    }
    apd->count = static_cast<uint16_t>(plain);
    return 0;
}
