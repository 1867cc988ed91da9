// The credential wallet reader. Every length in the file is checked against
// the bytes left before anything is allocated or copied; a wallet that fails
// any check leaves nothing behind (the record is destroyed), and every
// secret (body key, plain body, key forms, passwords) is wiped before its
// memory goes back.
#include "wpi/core/mkstore.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/codec.h"
#include "wv/mout.h"
#include "wv/utl_crc.h"
#include "wv/utl_path.h"
#include "wv/wv_codepage.h"
#include "wv/wvdt.h"
#include "wv/wvf.h"

namespace
{

// Positions of the entry points in the cryptographic library's table.
enum : int {
    // Only the listed positions are read, each through slot; position 0 is what crypto_ready tests
    // to tell a loaded library from an empty table.
    kSlotHandle = 0,
    kSlotRsaNew = 27,
    kSlotRsaPrivateDecrypt = 30,
    kSlotRsaFree = 31,
    kSlotRsaGet0Key = 37,
    kSlotBnNumBits = 94,
};
constexpr int kPkcs1Padding = 1;
using rsa_new_fn = void *(*)(void);
using rsa_free_fn = void (*)(void *);
using rsa_decrypt_fn = int (*)(int flen, const uint8_t *from, uint8_t *to, void *rsa, int pad);
using rsa_get0_key_fn = void (*)(const void *rsa, const void **n, const void **e, const void **d);
using bn_num_bits_fn = int (*)(const void *bn);

// Yields null while the library table is absent, so every caller must test the result before
// calling through it.
template <typename Fn> Fn slot(int n)
{
    void **lib = cyt_get_ssl_lib();
    return lib == nullptr ? nullptr : reinterpret_cast<Fn>(lib[n]);
}

// A nonzero handle at position 0 means the library is already loaded and nothing is reloaded;
// otherwise only a load returning 1 counts as ready. mkstore_ctl_read_body calls this before
// read_rsa and the password checks look up their slots.
bool crypto_ready()
{
    void **lib = cyt_get_ssl_lib();
    if (lib != nullptr && lib[kSlotHandle] != nullptr)
        return true;
    return cyt_load_ssl_lib() == 1;
}

// explicit_bzero is used because the compiler may not drop it, even though the memory is freed
// right after.
void wipe(void *p, size_t n)
{
    if (p != nullptr && n > 0)
        explicit_bzero(p, n);
}

// Buffers of the file: aligned for the one read each, wiped when freed.
uint8_t *alloc_block(size_t n)
{
    // Sizes round up to a multiple of 512, as aligned_alloc expects: 1000 gives 1024, and 0 still
    // gets one 512-byte block.
    const size_t rounded = (n + 511) & ~size_t(511);
    return static_cast<uint8_t *>(aligned_alloc(512, rounded == 0 ? 512 : rounded));
}

void free_secret(void *p, size_t n)
{
    wipe(p, n);
    free(p);
}

// Frees and wipes its buffer on every return from the readers, so early error returns leak neither
// memory nor deciphered bytes; only the first n bytes are wiped.
struct Block {
    uint8_t *p = nullptr;
    size_t n = 0;
    ~Block() { free_secret(p, n); }
};

// dst must hold n + 1 bytes; read_service bounds n by MKSTORE_NAME_MAX for the 257-byte name
// arrays.
void copy_name(char *dst, const uint8_t *src, uint32_t n)
{
    memcpy(dst, src, n);
    dst[n] = '\0';
}

int32_t check_file(mkstore_ctl_info *ctl)
{
    return mkstore_report_error(ctl, MKSTORE_E_CHECK_FILE, ctl->path);
}

// Two messages for one fault: the length notice, then the check-file error naming the wallet path.
int32_t length_fault(mkstore_ctl_info *ctl)
{
    mkstore_report_info(ctl, MKSTORE_E_LENGTH, 1);
    return check_file(ctl);
}

// The 12-byte stored form must both parse and name a real calendar date and clock time.
bool time_valid(const uint8_t *form, wvtime *out)
{
    if (wvtime_from_org_fmt(form, out) < 0)
        return false;
    return wvtime_date_validate(out->year, out->month, out->day) == 0 &&
           wvtime_time_validate(out->hour, out->minute, out->second, 0) == 0;
}

// The encrypted block is wiped over enc_len bytes before the record itself is wiped and freed.
void destroy_service(mkstore_service *s)
{
    if (s == nullptr)
        return;
    free_secret(s->enc_pwd, s->enc_len > 0 ? size_t(s->enc_len) : 0);
    free_secret(s, sizeof *s);
}

// A credential: the number, alias, user name and password block.
int32_t read_service(mkstore_ctl_info *ctl, wv::ByteReader &r, mkstore_service **out)
{
    const int32_t number = r.i32le();
    const uint32_t alias_len = r.u32le();
    // A name longer than MKSTORE_NAME_MAX is not read at all; the null pointer then rejects the
    // credential, so copy_name never writes past its array.
    const uint8_t *alias = alias_len <= MKSTORE_NAME_MAX ? r.bytes(alias_len) : nullptr;
    const uint32_t user_len = r.u32le();
    const uint8_t *user = user_len <= MKSTORE_NAME_MAX ? r.bytes(user_len) : nullptr;
    const uint32_t block_len = r.u32le();
    const uint8_t *block = r.bytes(block_len);
    if (!r.ok() || alias == nullptr || user == nullptr)
        return length_fault(ctl);
    auto *s = static_cast<mkstore_service *>(calloc(1, sizeof(mkstore_service)));
    if (s == nullptr)
        return mkstore_report_error(ctl, MKSTORE_E_NO_MEMORY, nullptr);
    s->number = number;
    copy_name(s->alias, alias, alias_len);
    copy_name(s->user, user, user_len);
    // An empty block leaves enc_pwd null; rsa_decrypt_service_pwd then refuses the credential by
    // its length.
    if (block_len > 0) {
        s->enc_pwd = static_cast<uint8_t *>(malloc(block_len));
        if (s->enc_pwd == nullptr) {
            destroy_service(s);
            return mkstore_report_error(ctl, MKSTORE_E_NO_MEMORY, nullptr);
        }
        memcpy(s->enc_pwd, block, block_len);
    }
    s->enc_len = static_cast<int32_t>(block_len);
    *out = s;
    return 0;
}

// The block's first 256 bytes under the wallet's RSA key, checked against the
// digest that follows them.
int32_t rsa_decrypt_service_pwd(mkstore_ctl_info *ctl, mkstore_service *s)
{
    // The block must be exactly the RSA block plus one digest: with a 64-byte digest that is 320
    // bytes, and any other length is a damaged file.
    if (s->enc_len < 0 || uint32_t(s->enc_len) != MKSTORE_RSA_BLOCK + ctl->digest_len)
        return check_file(ctl);
    auto decrypt = slot<rsa_decrypt_fn>(kSlotRsaPrivateDecrypt);
    if (decrypt == nullptr)
        return mkstore_report_error(ctl, MKSTORE_E_DECRYPT, nullptr);
    // The key was checked to be of 256 bytes, so no plain text is longer.
    uint8_t plain[MKSTORE_RSA_BLOCK];
    const int n = decrypt(MKSTORE_RSA_BLOCK, s->enc_pwd, plain, ctl->rsa, kPkcs1Padding);
    // A plain text longer than MKSTORE_PWD_MAX would not fit the 97-byte password field, so it is
    // refused as a decrypt failure.
    if (n < 0 || n > MKSTORE_PWD_MAX) {
        wipe(plain, sizeof plain);
        return mkstore_report_error(ctl, MKSTORE_E_DECRYPT, nullptr);
    }
    const int32_t same = cyt_hash_check_digest(ctl->digest->id, plain, uint32_t(n),
                                               s->enc_pwd + MKSTORE_RSA_BLOCK, ctl->digest_len);
    // The password is stored before the digest result is looked at; on a mismatch it is wiped
    // again, so a failed credential keeps no plain text.
    memcpy(s->password, plain, size_t(n));
    s->password[n] = '\0';
    wipe(plain, sizeof plain);
    if (same != 1) {
        wipe(s->password, sizeof s->password);
        return mkstore_report_error(ctl, MKSTORE_E_CHECK_DIGEST, nullptr);
    }
    return 0;
}

int32_t read_rsa(mkstore_ctl_info *ctl, wv::ByteReader &r)
{
    const uint32_t len = r.u32le();
    const uint8_t *der = r.bytes(len);
    if (!r.ok())
        return length_fault(ctl);
    // A zero-length key still gets one byte, so malloc(0) returning null is not mistaken for a
    // memory failure.
    ctl->rsa_der = static_cast<uint8_t *>(malloc(len > 0 ? len : 1));
    if (ctl->rsa_der == nullptr)
        return mkstore_report_error(ctl, MKSTORE_E_NO_MEMORY, nullptr);
    memcpy(ctl->rsa_der, der, len);
    ctl->der_len = len;
    auto rsa_new = slot<rsa_new_fn>(kSlotRsaNew);
    auto get0 = slot<rsa_get0_key_fn>(kSlotRsaGet0Key);
    auto bits = slot<bn_num_bits_fn>(kSlotBnNumBits);
    if (rsa_new == nullptr || get0 == nullptr || bits == nullptr ||
        (ctl->rsa = rsa_new()) == nullptr)
        return mkstore_report_error(ctl, MKSTORE_E_CRYPTO, nullptr);
    // The DER copy stays in the record, and mkstore_ctl_info_destroy wipes and frees it with the
    // key object.
    if (cyt_rsa_read_private_key(ctl->rsa, ctl->rsa_der, ctl->der_len) != 1)
        return mkstore_report_error(ctl, MKSTORE_E_CRYPTO, nullptr);
    // Password blocks are 256 bytes: a key of another size would decipher
    // them into more than the reader's buffer holds, or not at all.
    const void *n = nullptr;
    get0(ctl->rsa, &n, nullptr, nullptr);
    // Rounding bits up to bytes accepts moduli of 2041 to 2048 bits, the sizes whose blocks are
    // 256 bytes.
    if (n == nullptr || (bits(n) + 7) / 8 != MKSTORE_RSA_BLOCK)
        return mkstore_report_error(ctl, MKSTORE_E_CRYPTO, nullptr);
    return 0;
}

int32_t read_credentials(mkstore_ctl_info *ctl, wv::ByteReader &r)
{
    // The bound refuses a false count before any allocation: with 100 bytes left, at most 6
    // credentials can follow.
    const uint32_t count = r.u32le();
    // Each credential takes at least its four length and number words.
    if (!r.ok() || count > r.left() / 16)
        return length_fault(ctl);
    for (uint32_t i = 0; i < count; i++) {
        mkstore_service *s = nullptr;
        int32_t rc = read_service(ctl, r, &s);
        if (rc != 0)
            return rc;
        // Appended first, so that the record owns it on every path.
        s->prev = ctl->last;
        if (ctl->last != nullptr)
            ctl->last->next = s;
        else
            ctl->first = s;
        ctl->last = s;
        ctl->count++;
        rc = rsa_decrypt_service_pwd(ctl, s);
        if (rc != 0)
            return rc;
    }
    return 0;
}

int32_t read_rsa_pem(mkstore_ctl_info *ctl, wv::ByteReader &r)
{
    const uint32_t len = r.u32le();
    const uint8_t *pem = r.bytes(len);
    if (!r.ok())
        return length_fault(ctl);
    // The size_t cast keeps len + 1 from wrapping to 0 at UINT32_MAX; the extra byte holds the
    // terminator.
    ctl->rsa_pem = static_cast<char *>(malloc(size_t(len) + 1));
    if (ctl->rsa_pem == nullptr)
        return mkstore_report_error(ctl, MKSTORE_E_NO_MEMORY, nullptr);
    memcpy(ctl->rsa_pem, pem, len);
    ctl->rsa_pem[len] = '\0';
    ctl->pem_len = len;
    return 0;
}

// One byte of size is kept for the terminator, and the whole input must be consumed: a partial
// conversion counts as failure and leaves out empty.
int32_t convert(int32_t mode, const char *text, size_t len, char *out, size_t size)
{
    if (size == 0)
        return MKSTORE_E_CONVERT;
    int64_t used = 0;
    int64_t src_used = 0;
    // Mode 1 converts GB18030 text to UTF-8; any other mode converts UTF-8 to GB18030.
    const int32_t rc = mode == 1 ? wv_LocalToUtf(text, int64_t(len), PG_GB18030, out,
                                                 int64_t(size - 1), nullptr, &src_used, &used)
                                 : wv_UtfToLocal(text, int64_t(len), PG_GB18030, out,
                                                 int64_t(size - 1), nullptr, &src_used, &used);
    if (rc != 0 || src_used != int64_t(len)) {
        out[0] = '\0';
        return MKSTORE_E_CONVERT;
    }
    out[used] = '\0';
    return 0;
}

} // namespace

void mkstore_ctl_info_init(sess_ctx *env, mkstore_ctl_info *ctl)
{
    // Zeroing first leaves every pointer null and every length 0, so mkstore_ctl_info_destroy can
    // run on a record that failed at any step.
    memset(ctl, 0, sizeof *ctl);
    ctl->env = env;
    mout_get_os_code(&ctl->code_page, &ctl->language);
    // -1 marks the wallet as not yet read; mkstore_ctl_read_from_file returns at once once a
    // header has set it.
    ctl->wallet_code_page = -1;
    ctl->cvt_out = -1;
    ctl->cvt_in = -1;
    ctl->report = 1;
    ctl->version = MKSTORE_VERSION;
    // The CRCs and lengths hold sentinels until mkstore_ctl_read_header stores the file's own.
    ctl->plain_crc = UINT32_MAX;
    ctl->stored_crc = UINT32_MAX;
    ctl->plain_len = -1;
    ctl->stored_len = -1;
    // A new wallet's defaults; a wallet that is read takes its own.
    ctl->cipher = cyt_find_cipher_by_id(CYT_ALG_AES256 | CYT_MODE_CBC);
    ctl->digest = cyt_find_cipher_by_id(CYT_ID_SHA512);
}

void mkstore_ctl_info_destroy(mkstore_ctl_info *ctl)
{
    // Every secret is wiped over its recorded length before it is freed, and each length is reset
    // so a second destroy does nothing harmful.
    free_secret(ctl->pwd_digest, ctl->digest_len);
    ctl->pwd_digest = nullptr;
    ctl->digest_len = 0;
    // The key object can only be freed through the library's table; if that slot is gone, the
    // pointer is dropped without freeing.
    if (ctl->rsa != nullptr) {
        auto rsa_free = slot<rsa_free_fn>(kSlotRsaFree);
        if (rsa_free != nullptr)
            rsa_free(ctl->rsa);
        ctl->rsa = nullptr;
    }
    free_secret(ctl->rsa_der, ctl->der_len);
    ctl->rsa_der = nullptr;
    ctl->der_len = 0;
    free_secret(ctl->rsa_pem, ctl->pem_len);
    ctl->rsa_pem = nullptr;
    ctl->pem_len = 0;
    for (mkstore_service *s = ctl->first; s != nullptr;) {
        mkstore_service *next = s->next;
        destroy_service(s);
        s = next;
    }
    ctl->first = ctl->last = nullptr;
    ctl->count = 0;
    // The body key lives inside the record, so it is wiped in place rather than freed.
    wipe(ctl->body_key, sizeof ctl->body_key);
}

int32_t mkstore_parse_cmd_wrl(mkstore_ctl_info *ctl, const char *dir)
{
    // A non-empty dir means -wrl was already given once for this record.
    if (ctl->dir[0] != '\0')
        return mkstore_report_error(ctl, MKSTORE_E_DUP_CMD, "-wrl");
    if (dir == nullptr || strnlen(dir, MKSTORE_PATH_SIZE) >= MKSTORE_PATH_SIZE)
        return mkstore_report_error(ctl, MKSTORE_E_DIR_TOO_LONG, dir != nullptr ? dir : "");
    if (dir[0] == '\0' || is_valid_pathname_raw(dir, 0) != 1 ||
        (is_absolute_dir(dir) == 1 && is_valid_absolute_path(dir) != 1))
        return mkstore_report_error(ctl, MKSTORE_E_NO_DIR, dir);
    // Room for the separator and the longest file name.
    size_t n = strlen(dir);
    // 236 bytes, one separator and the 19-byte backup name with its terminator come to exactly 257
    // bytes, the size of path and bak_path.
    if (n > 236)
        return mkstore_report_error(ctl, MKSTORE_E_DIR_TOO_LONG, dir);
    // Trailing separators are dropped but a lone root "/" is kept, so the joined path never has a
    // doubled separator.
    while (n > 1 && dir[n - 1] == '/')
        n--;
    memcpy(ctl->dir, dir, n);
    ctl->dir[n] = '\0';
    // 236 bytes, the separator and the longer name fit the 257 bytes.
    auto join = [&](char *out, const char *name) {
        memcpy(out, ctl->dir, n);
        out[n] = '/';
        memcpy(out + n + 1, name, strlen(name) + 1);
    };
    join(ctl->path, MKSTORE_FILE_NAME);
    // The backup path is only needed by the wallet tool, which runs with report set to 1.
    if (ctl->report == 1)
        join(ctl->bak_path, MKSTORE_BAK_NAME);
    return 0;
}

int32_t mkstore_make_body_key(const uint8_t *time_form, const uint8_t *digest, uint32_t len,
                              uint8_t *key)
{
    // 12 time bytes followed by at most CYT_CHECK_DIGEST_MAX digest bytes; the length is checked
    // before either copy.
    uint8_t data[12 + CYT_CHECK_DIGEST_MAX];
    if (len > CYT_CHECK_DIGEST_MAX)
        return MKSTORE_E_DIGEST;
    memcpy(data, time_form, 12);
    memcpy(data + 12, digest, len);
    // SHA-256 yields exactly 32 bytes; any other count from the hash call is reported as a digest
    // fault.
    const uint32_t n = cyt_hash_gen_digest(CYT_ID_SHA256, data, 12 + len, key, MKSTORE_KEY_SIZE);
    wipe(data, sizeof data);
    return n == MKSTORE_KEY_SIZE ? 0 : MKSTORE_E_DIGEST;
}

int32_t mkstore_ctl_read_header(mkstore_ctl_info *ctl, const uint8_t *head)
{
    if (wvf_file_is_valid(head, WVF_TYPE_WALLET) != 1)
        return check_file(ctl);
    // The 56 bytes after the common header hold ten fields: four bytes each, except the two
    // 12-byte times.
    wv::ByteReader r(head + WVF_HEAD_SIZE, MKSTORE_HEAD_SIZE - WVF_HEAD_SIZE);
    const int32_t version = r.i32le();
    const int32_t plain_len = r.i32le();
    const uint8_t *created = r.bytes(12);
    const uint8_t *enciphered = r.bytes(12);
    const uint32_t cipher_id = r.u32le();
    const uint32_t digest_id = r.u32le();
    const uint32_t plain_crc = r.u32le();
    const int32_t stored_len = r.i32le();
    const uint32_t stored_crc = r.u32le();
    const int32_t code_page = r.i32le();
    if (!r.ok())
        return check_file(ctl);
    // A wallet from a newer writer, or with a negative version, is refused with the version quoted
    // in the message.
    if (version > MKSTORE_VERSION || version < 0) {
        char text[16];
        snprintf(text, sizeof text, "%d", version);
        return mkstore_report_error(ctl, MKSTORE_E_VERSION, text);
    }
    if (!time_valid(created, &ctl->create_time) || !time_valid(enciphered, &ctl->encrypt_time))
        return check_file(ctl);
    cyt_cipher_info *cipher = cyt_find_cipher_by_id(cipher_id);
    cyt_cipher_info *digest = cyt_find_cipher_by_id(digest_id);
    // The cipher id must name a cipher and the digest id a hash, so a swapped or unknown id is
    // refused.
    if (cipher == nullptr || cyt_cipher_is_encrypt(cipher) != 1 || digest == nullptr ||
        cyt_cipher_is_hash(digest) != 1)
        return mkstore_report_error(ctl, MKSTORE_E_CRYPTO, nullptr);
    ctl->version = version;
    ctl->cipher = cipher;
    ctl->digest = digest;
    memcpy(ctl->encrypt_time_form, enciphered, 12);
    ctl->plain_crc = plain_crc;
    ctl->stored_crc = stored_crc;
    ctl->plain_len = plain_len;
    ctl->stored_len = stored_len;
    ctl->wallet_code_page = code_page;
    // Equal code pages need no conversion. A GB18030 reader turns its input into UTF-8 and the
    // wallet's text back into GB18030; any other reader gets the reverse.
    if (code_page == ctl->code_page) {
        ctl->cvt_out = ctl->cvt_in = 0;
    } else if (ctl->code_page == PG_GB18030) {
        ctl->cvt_out = 2;
        ctl->cvt_in = 1;
    } else {
        ctl->cvt_out = 1;
        ctl->cvt_in = 2;
    }
    return 0;
}

int32_t mkstore_ctl_read_body(mkstore_ctl_info *ctl, const uint8_t *stored, uint32_t len)
{
    // The CRC covers the stored bytes as read, before anything is deciphered.
    if (utl_calc_crc32(stored, len) != ctl->stored_crc)
        return check_file(ctl);
    if (!crypto_ready())
        return mkstore_report_error(ctl, MKSTORE_E_LOAD, nullptr);
    wv::ByteReader sr(stored, len);
    const uint32_t digest_len = sr.u32le();
    const uint8_t *digest = sr.bytes(digest_len);
    // The stored digest must have exactly the length of the header's hash; a hash with no positive
    // key size makes the file unreadable.
    if (!sr.ok() || ctl->digest->key_size <= 0 || digest_len != uint32_t(ctl->digest->key_size))
        return check_file(ctl);
    const uint32_t item_len = 4 + digest_len;
    // The plain body is the item and what the rest deciphers to, which is
    // never longer than the rest: anything else is a false length, refused
    // before allocating for it.
    if (ctl->plain_len < int32_t(item_len) || uint32_t(ctl->plain_len) > len)
        return check_file(ctl);
    ctl->pwd_digest = static_cast<uint8_t *>(malloc(digest_len));
    if (ctl->pwd_digest == nullptr)
        return mkstore_report_error(ctl, MKSTORE_E_NO_MEMORY, nullptr);
    memcpy(ctl->pwd_digest, digest, digest_len);
    ctl->digest_len = digest_len;
    // Only the wallet tool checks the typed password; login takes the body key from the stored
    // digest alone.
    if (ctl->report == 1) {
        const int32_t rc = mkstore_check_wallet_pwd(ctl);
        if (rc != 0)
            return rc;
    }
    int32_t rc =
        mkstore_make_body_key(ctl->encrypt_time_form, ctl->pwd_digest, digest_len, ctl->body_key);
    if (rc != 0)
        return mkstore_report_error(ctl, rc, nullptr);
    // The plain buffer is as long as the stored body, which the length check above shows is enough
    // for plain_len.
    Block plain;
    plain.n = len;
    plain.p = alloc_block(len);
    if (plain.p == nullptr)
        return mkstore_report_error(ctl, MKSTORE_E_NO_MEMORY, nullptr);
    // The clear digest item is copied unchanged, so the plain CRC and reader cover the same bytes
    // as the writer's plain body.
    memcpy(plain.p, stored, item_len);
    const uint32_t rest = len - item_len;
    // An empty rest is refused as a decrypt failure without calling the cipher.
    const uint32_t n =
        rest == 0 ? CYT_FAIL
                  : cyt_do_decrypt(ctl->env, ctl->cipher->id, ctl->body_key, MKSTORE_KEY_SIZE,
                                   stored + item_len, rest, plain.p + item_len, rest);
    // The deciphered length must match the header exactly: with a 68-byte item and plain_len 500,
    // the cipher must yield 432 bytes.
    if (n == CYT_FAIL || n != uint32_t(ctl->plain_len) - item_len)
        return mkstore_report_error(ctl, MKSTORE_E_DECRYPT, nullptr);
    const uint32_t plain_len = uint32_t(ctl->plain_len);
    if (utl_calc_crc32(plain.p, plain_len) != ctl->plain_crc)
        return check_file(ctl);
    // Parsing starts after the digest item: the key first, then the credentials, whose passwords
    // the key deciphers.
    wv::ByteReader r(plain.p, plain_len);
    r.skip(item_len);
    if ((rc = read_rsa(ctl, r)) != 0 || (rc = read_credentials(ctl, r)) != 0)
        return rc;
    if (ctl->version >= 2 && (rc = read_rsa_pem(ctl, r)) != 0)
        return rc;
    // Bytes left over after the last section mean the lengths in the body do not describe it.
    if (!r.at_end())
        return length_fault(ctl);
    return 0;
}

int32_t mkstore_ctl_read_image(mkstore_ctl_info *ctl, const uint8_t *image, size_t size)
{
    // An image must hold the full 120-byte header and at least one body byte.
    if (size <= MKSTORE_HEAD_SIZE)
        return check_file(ctl);
    int32_t rc = mkstore_ctl_read_header(ctl, image);
    if (rc != 0)
        return rc;
    // The stored length from the header must be 1 to 64 MiB and must match exactly the bytes after
    // the header.
    if (ctl->stored_len < 1 || uint32_t(ctl->stored_len) > MKSTORE_BODY_MAX ||
        size - MKSTORE_HEAD_SIZE != uint32_t(ctl->stored_len))
        return length_fault(ctl);
    return mkstore_ctl_read_body(ctl, image + MKSTORE_HEAD_SIZE, uint32_t(ctl->stored_len));
}

int32_t mkstore_ctl_read_from_file(mkstore_ctl_info *ctl)
{
    // A record that has already read its wallet keeps what it has and is not read again.
    if (ctl->wallet_code_page != -1)
        return 0;
    struct stat st;
    if (stat(ctl->dir, &st) != 0 || !S_ISDIR(st.st_mode))
        return mkstore_report_error(ctl, MKSTORE_E_NO_DIR, ctl->dir);
    if (access(ctl->path, F_OK) != 0)
        return mkstore_report_error(ctl, MKSTORE_E_NO_FILE, ctl->path);
    // O_NOFOLLOW keeps a symbolic link at the wallet path from being opened.
    const int fd = open(ctl->path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return mkstore_report_error(ctl, MKSTORE_E_OPEN, ctl->path);
    struct Closer {
        int fd;
        mkstore_ctl_info *ctl;
        // Clears fd before closing, so the destructor cannot close it a second time after an
        // explicit close.
        int32_t close_now()
        {
            const int f = fd;
            fd = -1;
            return f >= 0 && close(f) != 0 ? mkstore_report_error(ctl, MKSTORE_E_CLOSE, ctl->path)
                                           : 0;
        }
        ~Closer() { close_now(); }
    } file{fd, ctl};
    // The body key comes from the file itself, so the file is all that
    // guards the passwords: a wallet that is not the user's own, or that
    // its group or others may read or change, is not trusted.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0)
        return check_file(ctl);
    // Sizes are checked against fstat of the open file, not the path, so the file measured is the
    // one read.
    if (st.st_size <= MKSTORE_HEAD_SIZE)
        return check_file(ctl);
    Block head;
    head.n = MKSTORE_HEAD_SIZE;
    head.p = alloc_block(head.n);
    if (head.p == nullptr)
        return mkstore_report_error(ctl, MKSTORE_E_NO_MEMORY, nullptr);
    // A short read at either offset is a length fault: the file was shorter than fstat said.
    if (pread(fd, head.p, head.n, 0) != ssize_t(head.n))
        return length_fault(ctl);
    int32_t rc = mkstore_ctl_read_header(ctl, head.p);
    if (rc != 0)
        return rc;
    // The file must be exactly header plus stored length; 64-bit arithmetic keeps a huge st_size
    // from wrapping in the comparison.
    if (ctl->stored_len < 1 || uint32_t(ctl->stored_len) > MKSTORE_BODY_MAX ||
        uint64_t(st.st_size) != MKSTORE_HEAD_SIZE + uint64_t(ctl->stored_len))
        return length_fault(ctl);
    Block body;
    body.n = uint32_t(ctl->stored_len);
    body.p = alloc_block(body.n);
    if (body.p == nullptr)
        return mkstore_report_error(ctl, MKSTORE_E_NO_MEMORY, nullptr);
    if (pread(fd, body.p, body.n, MKSTORE_HEAD_SIZE) != ssize_t(body.n))
        return length_fault(ctl);
    // The file is closed before deciphering, and a failed close stops the read.
    if ((rc = file.close_now()) != 0)
        return rc;
    return mkstore_ctl_read_body(ctl, body.p, uint32_t(body.n));
}

int32_t mkstore_check_wallet_pwd(mkstore_ctl_info *ctl)
{
    // A missing typed password is checked as the empty string.
    const char *pwd = ctl->typed_pwd != nullptr ? ctl->typed_pwd : "";
    // 513 bytes: a converted name may take up to twice MKSTORE_NAME_MAX bytes plus a terminator.
    char converted[MKSTORE_NAME_MAX * 2 + 1];
    if (ctl->cvt_in > 0) {
        if (mkstore_ctl_data_cvt(ctl, pwd, strlen(pwd), 1, converted, sizeof converted) != 0)
            return mkstore_report_error(ctl, MKSTORE_E_BAD_MAC, nullptr);
        pwd = converted;
    }
    const int32_t same =
        cyt_hash_check_digest(ctl->digest->id, reinterpret_cast<const uint8_t *>(pwd),
                              uint32_t(strlen(pwd)), ctl->pwd_digest, ctl->digest_len);
    wipe(converted, sizeof converted);
    return same == 1 ? 0 : mkstore_report_error(ctl, MKSTORE_E_BAD_MAC, nullptr);
}

mkstore_service *mkstore_find_service_by_name(mkstore_ctl_info *ctl, const char *alias)
{
    // Case-insensitive; the first match in file order wins.
    for (mkstore_service *s = ctl->first; s != nullptr; s = s->next)
        if (strcasecmp(s->alias, alias) == 0)
            return s;
    return nullptr;
}

int32_t mkstore_ctl_data_cvt(mkstore_ctl_info *ctl, const char *text, size_t len, int32_t direction,
                             char *out, size_t size)
{
    // Direction 1 converts input to the wallet's code page; any other direction converts the
    // wallet's text to the reader's.
    const int32_t mode = direction == 1 ? ctl->cvt_in : ctl->cvt_out;
    return convert(mode, text, len, out, size);
}

int32_t mkstore_file_find_service(sess_ctx *env, int32_t code_page, const char *dir,
                                  const char *alias, char *user, char *password)
{
    // Outputs are cleared first, so every return leaves them defined and the no-match case returns
    // them empty.
    user[0] = '\0';
    password[0] = '\0';
    // The guard destroys the record and zeroes it whole on every return, including the early ones.
    mkstore_ctl_info ctl;
    mkstore_ctl_info_init(env, &ctl);
    struct Destroy {
        mkstore_ctl_info *c;
        ~Destroy()
        {
            mkstore_ctl_info_destroy(c);
            explicit_bzero(c, sizeof *c);
        }
    } destroy{&ctl};
    // Login reads quietly: nothing goes to stderr and the wallet password is not checked.
    ctl.report = 0;
    // GBK is read as GB18030, so a GBK reader gets the same conversions as a GB18030 one.
    ctl.code_page = code_page == PG_GBK ? PG_GB18030 : code_page;
    // Any failure to locate or read the wallet gives 0; its message was not printed, since report
    // is 0.
    if (mkstore_parse_cmd_wrl(&ctl, dir) != 0 || mkstore_ctl_read_from_file(&ctl) != 0)
        return 0;
    const char *name = alias != nullptr ? alias : "";
    char converted[MKSTORE_NAME_MAX * 2 + 1];
    if (ctl.cvt_in > 0) {
        if (mkstore_ctl_data_cvt(&ctl, name, strlen(name), 1, converted, sizeof converted) != 0)
            return 0;
        name = converted;
    }
    const mkstore_service *s = mkstore_find_service_by_name(&ctl, name);
    if (s == nullptr)
        return 1;
    // Converted output is bounded by the 257-byte outputs; if either conversion fails, both
    // outputs are emptied but the answer is still 1.
    if (ctl.cvt_out > 0) {
        if (mkstore_ctl_data_cvt(&ctl, s->user, strlen(s->user), 0, user, MKSTORE_NAME_MAX + 1) !=
                0 ||
            mkstore_ctl_data_cvt(&ctl, s->password, strlen(s->password), 0, password,
                                 MKSTORE_NAME_MAX + 1) != 0) {
            explicit_bzero(password, MKSTORE_NAME_MAX + 1);
            user[0] = '\0';
        }
        return 1;
    }
    // Without conversion the stored strings fit the outputs as they are: a user name of at most
    // 256 bytes and a password of at most 96.
    memcpy(user, s->user, strlen(s->user) + 1);
    memcpy(password, s->password, strlen(s->password) + 1);
    return 1;
}
