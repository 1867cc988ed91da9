// Client-side column encryption of values: the column key of a column or
// parameter (cached, else fetched with command 80 and unwrapped with the
// master key) and the value run through the cipher layer with it.

#include <string.h>

#include "wpi/core/desc.h"
#include "wpi/wire/wpi_fenc.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_mdl.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/cyt.h"

namespace
{

// The column key of the block for the statement's connection, pinned:
// 70000, or WPI_ERR_FECK whatever kept it from being had.
int32_t column_key(wpi_stmt *stmt, const wpi_fe_block *fe, fenc_col_key **out)
{
    const wpi_key_info &k = stmt->con->svr->key;
    char user[WPI_FENC_USER_MAX + 1];
    const size_t n = strnlen(k.user, WPI_FENC_USER_MAX);
    memcpy(user, k.user, n);
    user[n] = '\0';
    const fenc_srv srv{k.server, k.port, k.instance_name};
    fenc_col_key *e = wpi_fenc_ck_find(srv, user, fe->key_id);
    if (e != nullptr) {
        *out = e;
        return 70000;
    }
    fenc_col_key *fresh = wpi_fenc_ck_new(srv, user, fe->key_id);
    if (fresh == nullptr)
        return WPI_ERR_FECK;
    int32_t cipher = 0;
    uint8_t wrapped[WPI_FENC_WRAPPED_MAX];
    uint32_t wrapped_len = 0, plain_len = 0;
    char name[sizeof fe->name + 1];
    memcpy(name, fe->name, sizeof fe->name);
    name[sizeof fe->name] = '\0';
    if (wpi_fe_get_feck(stmt, fe->key_id, &cipher, wrapped, &wrapped_len) < 0 ||
        wpi_decrypt_feck(name, wrapped, wrapped_len, wpi_fenc_ck_key(fresh), &plain_len) < 0 ||
        wpi_fenc_ck_key(fresh)[0] == 0) {
        // A key whose first byte is zero would be used as an empty key.
        wpi_fenc_ck_drop(fresh);
        return WPI_ERR_FECK;
    }
    *wpi_fenc_ck_cipher(fresh) = static_cast<uint32_t>(cipher);
    *out = wpi_fenc_ck_insert(fresh);
    return 70000;
}

// The key runs to its first zero byte: values stored under it were
// encrypted with exactly those bytes.
uint32_t key_len(fenc_col_key *e)
{
    const uint8_t *k = wpi_fenc_ck_key(e);
    return static_cast<uint32_t>(strnlen(reinterpret_cast<const char *>(k), WPI_FENC_KEY_MAX));
}

} // namespace

int32_t wpi_fenc_encrypt(wpi_stmt *stmt, const uint8_t *src, uint32_t len, const wpi_fe_block *fe,
                         uint8_t *out, uint32_t *out_len)
{
    *out_len = 0;
    fenc_col_key *e = nullptr;
    if (fe == nullptr || column_key(stmt, fe, &e) < 0)
        return WPI_ERR_FECK;
    const uint32_t cipher = *wpi_fenc_ck_cipher(e);
    const uint32_t need = cyt_get_cipher_text_size(cipher, len);
    int32_t rc = 70000;
    if (need == CYT_FAIL) {
        rc = WPI_ERR_FE_ENCRYPT;
    } else if (need > WPI_FENC_VALUE_MAX) {
        // Refused before the cipher runs: nothing is written past the output.
        rc = WPI_ERR_FE_TOO_LONG;
    } else {
        const uint32_t n = cyt_do_encrypt(wpi_mdl_get_env(), cipher, wpi_fenc_ck_key(e), key_len(e),
                                          src, len, out, WPI_FENC_VALUE_MAX);
        if (n == CYT_FAIL || n > WPI_FENC_VALUE_MAX)
            rc = WPI_ERR_FE_ENCRYPT;
        else
            *out_len = n;
    }
    wpi_fenc_ck_unpin(e);
    return rc;
}

int32_t wpi_fenc_decrypt(wpi_stmt *stmt, const uint8_t *src, uint32_t len, const wpi_fe_block *fe,
                         uint8_t *out, uint32_t *out_len)
{
    *out_len = 0;
    fenc_col_key *e = nullptr;
    if (fe == nullptr || column_key(stmt, fe, &e) < 0)
        return WPI_ERR_FECK;
    int32_t rc = WPI_ERR_FE_DECRYPT;
    if (len <= WPI_FENC_VALUE_MAX) {
        const uint32_t n =
            cyt_do_decrypt(wpi_mdl_get_env(), *wpi_fenc_ck_cipher(e), wpi_fenc_ck_key(e),
                           key_len(e), src, len, out, WPI_FENC_VALUE_MAX);
        if (n != CYT_FAIL && n <= WPI_FENC_VALUE_MAX) {
            *out_len = n;
            rc = 70000;
        }
    }
    wpi_fenc_ck_unpin(e);
    return rc;
}
