// Encrypted column values: the stored forms written into and read from
// records, the session's manual key, and the check of decrypted values.
#include <stdlib.h>
#include <string.h>

#include "base/codec.h"
#include "wv/dta_cyt.h"
#include "wv/dta_var.h"
#include "wv/hash.h"
#include "wv/ntype_code.h"
#include "wv/os_thread.h"
#include "wv/wverr.h"
#include "wv/wvtime.h"
#include "wv/wvtime_ivl.h"
#include "wv/xdec.h"

namespace
{

constexpr uint8_t kPushKind = 5;
constexpr uint32_t kLimit = 0xFFFF; // stored lengths stay below it
constexpr uint32_t kLobInRow = 1;
constexpr uint32_t kLobHeadInRow = 13;
constexpr uint32_t kLobHeadOut = 21;
constexpr uint32_t kLobHeadOutExt = 29;
constexpr uint32_t kWorkOnStack = 512;
constexpr int32_t kNoHash = -1;
constexpr int32_t kInvalidDec = -6151;
constexpr uint16_t kLocalTz = 0x1000;
const uint8_t kNothing[1] = {0};

// The key a value is encrypted or decrypted with. own: the descriptor's,
// whose prepared key schedules may then be used.
struct Key {
    const uint8_t *bytes = nullptr;
    uint32_t len = 0;
    int32_t id = 0;
    bool own = false;
};

bool is_lob(const ntype *t)
{
    return t != nullptr && (t->type == NTYPE_BLOB || t->type == NTYPE_TEXT);
}

uint32_t lob_head_len(uint8_t first)
{
    return first == kLobInRow ? kLobHeadInRow : first == 2 ? kLobHeadOut : kLobHeadOutExt;
}

// The manual key of the calling thread's session, or null: the host's slot
// empty, no session record, no key set, or a key of no usable length.
const cyt_manual_key *session_key()
{
    dta_sess_get_fn get = global_dta_hook.sess_get;
    if (get == nullptr)
        return nullptr;
    const auto *rec = static_cast<const cyt_sess_rec *>(get(thrd_get_sessid()));
    if (rec == nullptr)
        return nullptr;
    const cyt_manual_key *mk = rec->manual_key;
    if (mk == nullptr || mk->key == nullptr || mk->key_len == 0 || mk->key_len > CYT_KEY_MAX)
        return nullptr;
    return mk;
}

bool key_from_session(Key *k)
{
    const cyt_manual_key *mk = session_key();
    if (mk == nullptr)
        return false;
    *k = Key{mk->key, mk->key_len, mk->key_id, false};
    return true;
}

bool key_from_desc(const col_cipher_desc *d, Key *k)
{
    if (d->key_len > CYT_KEY_MAX)
        return false;
    *k = Key{d->key, d->key_len, d->key_id, true};
    return true;
}

// The key for writing: kind 'M' takes the descriptor's own key when it has
// one (and its key id), else the session's; other kinds the descriptor's.
bool key_for_write(const col_cipher_desc *d, bool session_only, Key *k)
{
    if (d->enc_kind == 'M' && (session_only || d->key_len == 0))
        return key_from_session(k);
    return key_from_desc(d, k);
}

// The digest length the descriptor's hash id gives, 0 without one; false
// for an unknown id, a length the descriptor disagrees with, or one longer
// than a column digest may be.
bool digest_len(const col_cipher_desc *d, uint32_t *out)
{
    *out = 0;
    if (d->hash_id == kNoHash)
        return true;
    const cyt_cipher_info *c = cyt_find_cipher_by_id(static_cast<uint32_t>(d->hash_id));
    if (c == nullptr || (c->kind != CYT_KIND_HASH && c->kind != CYT_KIND_HMAC))
        return false;
    if (c->key_size <= 0 || c->key_size > CYT_COL_DIGEST_MAX || d->hash_len != c->key_size)
        return false;
    *out = static_cast<uint32_t>(c->key_size);
    return true;
}

void wipe(void *p, size_t n)
{
    volatile auto *b = static_cast<volatile uint8_t *>(p);
    for (size_t i = 0; i < n; i++)
        b[i] = 0;
}

// Cipher text of plain (n bytes, csize the cipher text size) then the
// digest into dst. dst holds csize + dlen bytes.
bool encrypt_body(sess_ctx *env, col_cipher_desc *d, const Key &k, bool may_use_area,
                  const uint8_t *plain, uint32_t n, uint32_t csize, uint32_t dlen, uint8_t *dst)
{
    if (csize != 0) {
        uint32_t r =
            may_use_area && k.own && (d->enc_key_sch != nullptr || d->cipher_id >= CYT_EXT_ID_MIN)
                ? cyt_do_encrypt_ex(d, plain, n, dst, csize)
                : cyt_do_encrypt(env, d->cipher_id, k.bytes, k.len, plain, n, dst, csize);
        if (r != csize)
            return false;
    } else if (n != 0) {
        return false;
    }
    if (dlen != 0) {
        if (n == 0)
            plain = kNothing;
        uint8_t digest[CYT_COL_DIGEST_MAX];
        uint32_t r = cyt_hash_gen_digest_ex(static_cast<uint32_t>(d->hash_id), k.bytes, k.len,
                                            plain, n, digest, sizeof digest);
        if (r != dlen)
            return false;
        memcpy(dst + csize, digest, dlen);
    }
    return true;
}

// Decrypts cipher (clen bytes) into dst of cap bytes; the plain length, or
// CYT_FAIL. A capacity below the cipher text length is served through
// working space, wiped afterwards, since the ciphers refuse destinations
// smaller than their input.
uint32_t decrypt_text(sess_ctx *env, col_cipher_desc *d, const Key &k, bool may_use_area,
                      const uint8_t *cipher, uint32_t clen, uint8_t *dst, uint32_t cap)
{
    if (clen == 0)
        // Only ciphers that store an empty value as nothing may meet one.
        return cyt_get_cipher_text_size(d->cipher_id, 0) == 0 ? 0 : CYT_FAIL;
    bool ex =
        may_use_area && k.own && (d->dec_key_sch != nullptr || d->cipher_id >= CYT_EXT_ID_MIN);
    auto run = [&](uint8_t *out) {
        return ex ? cyt_do_decrypt_ex(d, cipher, clen, out, clen)
                  : cyt_do_decrypt(env, d->cipher_id, k.bytes, k.len, cipher, clen, out, clen);
    };
    if (cap >= clen)
        return run(dst);
    uint8_t stack[kWorkOnStack];
    uint8_t *work = clen <= sizeof stack ? stack : static_cast<uint8_t *>(malloc(clen));
    if (work == nullptr)
        return CYT_FAIL;
    uint32_t r = run(work);
    if (r != CYT_FAIL && r <= cap) {
        if (r != 0)
            memcpy(dst, work, r);
    } else
        r = CYT_FAIL;
    wipe(work, clen);
    if (work != stack)
        free(work);
    return r;
}

bool digest_ok(const col_cipher_desc *d, const Key &k, const uint8_t *plain, uint32_t n,
               const uint8_t *stored, uint32_t dlen)
{
    if (dlen == 0)
        return true;
    if (n == 0)
        plain = kNothing; // an empty value may sit in no buffer at all
    return cyt_hash_check_digest_ex(static_cast<uint32_t>(d->hash_id), k.bytes, k.len, plain, n,
                                    stored, dlen) == 1;
}

int32_t decrypt_fail(sess_ctx *env, uint16_t *inout_len)
{
    if (inout_len != nullptr)
        *inout_len = CYT_COL_DEC_FAIL;
    wverr_stk_push(env, CYT_COL_EC_DECRYPT, "nrec_decrypt_it_with_length", kPushKind);
    return CYT_COL_EC_DECRYPT;
}

// The stored length nrec_encrypt_it writes for this field, or CYT_FAIL.
uint32_t layout_len(const col_cipher_desc *d, const ntype *t, const uint8_t *plain, uint32_t len,
                    uint32_t dlen, uint32_t *csize)
{
    uint32_t kid = d->enc_kind == 'M' ? CYT_COL_KEY_ID_SIZE : 0;
    *csize = 0;
    if (!is_lob(t)) {
        *csize = cyt_get_cipher_text_size(d->cipher_id, len);
        if (*csize == CYT_FAIL)
            return CYT_FAIL;
        return uint64_t{*csize} + dlen + kid >= CYT_FAIL ? CYT_FAIL : *csize + dlen + kid;
    }
    if (len == 0)
        return CYT_FAIL;
    uint32_t head = lob_head_len(plain[0]);
    if (len < head)
        return CYT_FAIL;
    if (plain[0] != kLobInRow)
        return head + kid;
    *csize = cyt_get_cipher_text_size(d->cipher_id, len - head);
    if (*csize == CYT_FAIL)
        return CYT_FAIL;
    uint64_t n = uint64_t{head} + *csize + dlen + kid;
    return n >= CYT_FAIL ? CYT_FAIL : static_cast<uint32_t>(n);
}

} // namespace

void nrec_encrypt_it(sess_ctx *env, col_cipher_desc *desc, const ntype *type, const uint8_t *plain,
                     uint32_t len, uint8_t *dst, uint16_t *out_len)
{
    if (out_len == nullptr)
        return;
    *out_len = CYT_COL_ENC_FAIL;
    if (desc == nullptr || (plain == nullptr && len != 0))
        return;
    Key k;
    uint32_t dlen, csize;
    if (!key_for_write(desc, false, &k) || !digest_len(desc, &dlen))
        return;
    uint32_t total = layout_len(desc, type, plain, len, dlen, &csize);
    // The destination was sized by the size calls: a layout they do not
    // describe would overrun it.
    uint32_t sized = is_lob(type)
                         ? cyt_get_lob_size(desc->cipher_id, desc->hash_id, len, plain,
                                            static_cast<char>(desc->enc_kind))
                         : cyt_get_cipher_hash_col_size(desc->cipher_id, desc->hash_id, len,
                                                        static_cast<char>(desc->enc_kind));
    if (total == CYT_FAIL || total >= kLimit || total != sized || (dst == nullptr && total != 0))
        return;
    uint32_t pos = 0;
    if (!is_lob(type)) {
        if (!encrypt_body(env, desc, k, true, plain, len, csize, dlen, dst))
            return;
        pos = csize + dlen;
    } else {
        uint32_t head = lob_head_len(plain[0]);
        memcpy(dst, plain, head);
        pos = head;
        if (plain[0] == kLobInRow) {
            if (!encrypt_body(env, desc, k, true, plain + head, len - head, csize, dlen,
                              dst + head))
                return;
            pos += csize + dlen;
        }
    }
    if (desc->enc_kind == 'M') {
        wv::store_le<int32_t>(dst + pos, k.id);
        pos += CYT_COL_KEY_ID_SIZE;
    }
    *out_len = static_cast<uint16_t>(pos);
}

int32_t nrec_decrypt_it_with_length(sess_ctx *env, col_cipher_desc *desc, const ntype *type,
                                    const uint8_t *src, uint32_t len, uint16_t *inout_len,
                                    uint8_t *dst)
{
    if (desc == nullptr || inout_len == nullptr || (src == nullptr && len != 0))
        return decrypt_fail(env, inout_len);
    // No halt for a capacity of 0: an empty value of a cipher without padding is stored as
    // nothing and read with that capacity; anything longer fails as any short capacity does.
    uint32_t cap = *inout_len;
    if (dst == nullptr && cap != 0)
        return decrypt_fail(env, inout_len);
    Key k;
    uint32_t body = len;
    if (desc->enc_kind == 'M') {
        if (len < CYT_COL_KEY_ID_SIZE)
            return decrypt_fail(env, inout_len);
        body = len - CYT_COL_KEY_ID_SIZE;
        wv::ByteReader tail(src + body, CYT_COL_KEY_ID_SIZE);
        int32_t stored_id = tail.i32le();
        if (desc->key_len == 0) {
            if (!key_from_session(&k) || k.id != stored_id)
                return decrypt_fail(env, inout_len);
        } else if (!key_from_desc(desc, &k) || stored_id != desc->key_id) {
            return decrypt_fail(env, inout_len);
        }
    } else {
        if (desc->enc_kind == 'U' && desc->key_available == 0)
            return decrypt_fail(env, inout_len);
        if (!key_from_desc(desc, &k))
            return decrypt_fail(env, inout_len);
    }
    uint32_t dlen;
    if (!digest_len(desc, &dlen))
        return decrypt_fail(env, inout_len);
    wv::ByteReader r(src, body);
    uint32_t out = 0;
    uint32_t head = 0;
    if (is_lob(type)) {
        if (body == 0)
            return decrypt_fail(env, inout_len);
        head = lob_head_len(src[0]);
        uint32_t need = src[0] == kLobInRow ? head + dlen : head;
        // Checked before a byte is copied: a short field would have the head
        // read past its end, a small capacity written past the destination.
        if (body < need || cap < head || (src[0] != kLobInRow && body != head))
            return decrypt_fail(env, inout_len);
        memcpy(dst, r.bytes(head), head);
        out = head;
        if (src[0] != kLobInRow) {
            if (cyt_find_cipher_by_id(desc->cipher_id) == nullptr ||
                (desc->hash_id != kNoHash &&
                 cyt_find_cipher_by_id(static_cast<uint32_t>(desc->hash_id)) == nullptr))
                return decrypt_fail(env, inout_len);
        }
    } else if (body < dlen) {
        return decrypt_fail(env, inout_len);
    }
    if (!is_lob(type) || src[0] == kLobInRow) {
        uint32_t clen = static_cast<uint32_t>(r.left()) - dlen;
        const uint8_t *cipher = r.bytes(clen);
        const uint8_t *digest = r.bytes(dlen);
        if (r.failed())
            return decrypt_fail(env, inout_len);
        uint32_t n = decrypt_text(env, desc, k, true, cipher, clen, dst + head, cap - head);
        if (n == CYT_FAIL || n > cap - head || !digest_ok(desc, k, dst + head, n, digest, dlen))
            return decrypt_fail(env, inout_len);
        out = head + n;
    }
    if (desc->enc_kind == 'M' && type != nullptr &&
        cyt_data_validate(env, type, dst, out, nullptr) != 1)
        return decrypt_fail(env, inout_len);
    *inout_len = static_cast<uint16_t>(out);
    return 0;
}

int32_t nrec_decrypt_it(sess_ctx *env, col_cipher_desc *desc, const ntype *type, const uint8_t *src,
                        uint32_t len, uint16_t *out_len, uint8_t *dst)
{
    if (out_len == nullptr)
        return decrypt_fail(env, nullptr);
    // Stored lengths stay below 0xFFFF; a longer one is no field of ours.
    if (len >= kLimit)
        return decrypt_fail(env, out_len);
    *out_len = static_cast<uint16_t>(len);
    return nrec_decrypt_it_with_length(env, desc, type, src, len, out_len, dst);
}

int32_t cyt_col_data_encrypt_it(sess_ctx *env, col_cipher_desc *desc, void *, const uint8_t *plain,
                                uint32_t len, uint8_t *dst, int32_t *out_len)
{
    int32_t dummy;
    if (out_len == nullptr)
        out_len = &dummy;
    *out_len = -1;
    if (desc == nullptr || dst == nullptr || (plain == nullptr && len != 0))
        return -1;
    Key k;
    uint32_t dlen;
    if (!key_for_write(desc, true, &k) || !digest_len(desc, &dlen))
        return -1;
    uint32_t csize = cyt_get_cipher_text_size(desc->cipher_id, len);
    uint32_t kid = desc->enc_kind == 'M' ? CYT_COL_KEY_ID_SIZE : 0;
    if (csize == CYT_FAIL || uint64_t{csize} + dlen + CYT_COL_FOLD_SIZE + kid > INT32_MAX)
        return -1;
    if (!encrypt_body(env, desc, k, false, plain, len, csize, dlen, dst))
        return -1;
    uint32_t pos = csize + dlen;
    wv::store_le<uint32_t>(dst + pos, hash_get_fold_ex(plain, len));
    pos += CYT_COL_FOLD_SIZE;
    if (kid != 0) {
        wv::store_le<int32_t>(dst + pos, k.id);
        pos += kid;
    }
    *out_len = static_cast<int32_t>(pos);
    return *out_len;
}

int32_t cyt_col_data_decrypt_it(sess_ctx *env, col_cipher_desc *desc, void *, const uint8_t *src,
                                uint32_t len, int32_t *out_len, uint8_t *dst)
{
    int32_t dummy;
    if (out_len == nullptr)
        out_len = &dummy;
    *out_len = -1;
    if (desc == nullptr || (src == nullptr && len != 0))
        return -1;
    Key k;
    uint32_t body = len;
    if (desc->enc_kind == 'M') {
        if (len < CYT_COL_KEY_ID_SIZE)
            return -1;
        body = len - CYT_COL_KEY_ID_SIZE;
        wv::ByteReader tail(src + body, CYT_COL_KEY_ID_SIZE);
        if (!key_from_session(&k) || k.id != tail.i32le())
            return -1;
    } else if (desc->enc_kind == 'U' && desc->key_available == 0) {
        *out_len = CYT_COL_DEC_FAIL;
        return CYT_COL_DEC_FAIL;
    } else if (!key_from_desc(desc, &k)) {
        return -1;
    }
    uint32_t dlen;
    if (!digest_len(desc, &dlen) || body < dlen + CYT_COL_FOLD_SIZE || dst == nullptr)
        return -1;
    uint32_t cap = body - CYT_COL_FOLD_SIZE;
    wv::ByteReader r(src, body);
    uint32_t clen = cap - dlen;
    const uint8_t *cipher = r.bytes(clen);
    const uint8_t *digest = r.bytes(dlen);
    uint32_t fold = r.u32le();
    if (r.failed())
        return -1;
    uint32_t n = decrypt_text(env, desc, k, false, cipher, clen, dst, cap);
    if (n == CYT_FAIL || n > cap || n > INT32_MAX || hash_get_fold_ex(dst, n) != fold ||
        !digest_ok(desc, k, dst, n, digest, dlen))
        return -1;
    *out_len = static_cast<int32_t>(n);
    return *out_len;
}

int32_t cyt_data_validate(sess_ctx *env, const ntype *type, const uint8_t *value, uint32_t len,
                          dop_data *out)
{
    if (type == nullptr)
        return 1;
    auto failed = [env](int32_t code) {
        wverr_stk_push(env, code, "cyt_data_validate", kPushKind);
        return 0;
    };
    uint32_t need;
    switch (type->type) {
    case NTYPE_DEC:
        if (value == nullptr || len > kLimit ||
            xdec_validate(value, static_cast<uint16_t>(len)) != 0)
            return failed(kInvalidDec);
        if (out != nullptr) {
            out->dec.flag = DOP_FLAG_VALUE;
            if (xdec_move_from_nrec(&out->dec.v, value, static_cast<uint16_t>(len)) != 0)
                return failed(kInvalidDec);
        }
        return 1;
    case NTYPE_DATE:
        need = 3;
        break;
    case NTYPE_TIME:
        need = 5;
        break;
    case NTYPE_DATETIME:
        need = 8;
        break;
    case NTYPE_DATETIME2:
        need = 9;
        break;
    case NTYPE_INTERVAL_YM:
        need = 12;
        break;
    case NTYPE_INTERVAL_DT:
        need = 24;
        break;
    case NTYPE_ROWID:
        return len == 12 ? 1 : 0;
    default:
        return 1;
    }
    if (len != need || value == nullptr)
        return 0;
    // The stored value is checked as stored: moving a local-time-zone value
    // into the session's zone could carry a valid value out of range.
    ntype as_stored = *type;
    as_stored.prec = static_cast<uint16_t>(as_stored.prec & ~kLocalTz);
    dop_data v;
    memset(&v, 0, sizeof v);
    int32_t rc = dop_from_rec_fld(env, nullptr, value, len, &v, &as_stored);
    if (rc == 0) {
        switch (type->type) {
        case NTYPE_DATE:
            rc = wvtime_date_validate(wvtime_get_year(&v.time.v), wvtime_get_month(&v.time.v),
                                      wvtime_get_day(&v.time.v));
            break;
        case NTYPE_TIME:
            rc = wvtime_time_validate(wvtime_get_hour(&v.time.v), wvtime_get_min(&v.time.v),
                                      wvtime_get_sec(&v.time.v), wvtime_get_msec(&v.time.v));
            break;
        case NTYPE_DATETIME:
        case NTYPE_DATETIME2:
            rc = wvtime_datetime_validate(v.time.v);
            break;
        case NTYPE_INTERVAL_YM:
            rc = interval_ym_validate(&v.ym.v, type->prec);
            break;
        default:
            rc = interval_dt_validate(&v.dt.v, type->prec);
            break;
        }
    }
    if (rc != 0)
        return failed(rc);
    if (out != nullptr)
        memcpy(out, &v, sizeof(dop_ivl_dt));
    return 1;
}
